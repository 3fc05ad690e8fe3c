#pragma once
// TDW_CardConsoleForm: the card console. It lists every card ("Browse"),
// edits one card at a time with its entrances ("Detail": the controllers
// on which the card is authorised), checks a card before it is saved and
// turns each save into the list of per-entrance changes (TCardItem) that
// "Auto Download" carries to the controllers at once. Its tool bar also
// downloads the current card, adds or replaces the entrances of several
// cards ("Auth +", "Re Auth"), deletes cards together with their copies in
// the controllers and shows a card's pass events.
//
// The card, its pass rows and its pending deletes are three data sets with
// cached updates, written back together in one transaction. A card number
// is stored without surrounding blanks and must be eight digits of at most
// 16777215 (what a controller can hold); only a new card's number can be
// typed. A controller counts a command as done only when it answered with
// the success return code: anything else leaves the pass row not
// downloaded, or the pending delete in place, for a later download.

#include "baseform.h"
#include "dwcmdsender.h"
#include "dwrecords.h"

#include <QList>
#include <QVariant>

#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QMenuBar;
class QTabWidget;
class QTableView;
class QTimer;
class QToolButton;
class QWidget;
class TDataSetTableModel;
class TDBCheckBox;
class TDBComboBox;
class TDBLineEdit;
class TDWEntranceLists;
class TFilterForm;
class TFindConditionForm;
class TMyADODataSet;

class TDW_CardConsoleForm : public TBaseForm {
    Q_OBJECT

public:
    explicit TDW_CardConsoleForm(QWidget *owner = nullptr);
    ~TDW_CardConsoleForm() override;
    void ApplyLanguage() override;
    void Init();

    // ---- data sets
    std::unique_ptr<TMyADODataSet> Query_Card, Query_CardPass, Query_CardDelete, Query_NewCard;

    // ---- controls
    QMenuBar *MainMenu = nullptr;
    QMenu *MM_Data = nullptr, *MM_Function = nullptr, *MM_Help = nullptr;
    QToolButton *Btn_ToolBar_New = nullptr, *Btn_ToolBar_Edit = nullptr, *Btn_ToolBar_Delete = nullptr,
                *Btn_ToolBar_Save = nullptr, *Btn_ToolBar_Cancel = nullptr, *Btn_ToolBar_Find = nullptr,
                *Btn_ToolBar_Filter = nullptr, *Btn_ToolBar_First = nullptr, *Btn_ToolBar_Prior = nullptr,
                *Btn_ToolBar_Next = nullptr, *Btn_ToolBar_Last = nullptr, *Btn_ToolBar_Download = nullptr,
                *Btn_ToolBar_AddAuthorize = nullptr, *Btn_ToolBar_OverlayAuthorize = nullptr,
                *Btn_ToolBar_Event = nullptr, *Btn_ToolBar_Import = nullptr, *Btn_ToolBar_Export = nullptr,
                *Btn_ToolBar_Refresh = nullptr;
    QAction *Btn_ToolBar_ClearFilter = nullptr;
    QLabel *Label_CardNo = nullptr, *Label_CardPerson = nullptr, *Label_Remark = nullptr,
           *Label_RoomNo = nullptr, *Label_CardType = nullptr, *Label_CardType2 = nullptr;
    TDBLineEdit *Edit_CardNo = nullptr, *Edit_CardPerson = nullptr, *Edit_Remark = nullptr,
                *Edit_RoomNo = nullptr;
    TDBComboBox *CB_CardType = nullptr, *CB_CusCardType = nullptr;
    QGroupBox *GB_PassRule = nullptr;
    TDBCheckBox *Chk_Rule[6] = {};
    QCheckBox *Chk_RememberLast = nullptr, *Chk_BatchMode = nullptr, *Chk_AutoDownload = nullptr;
    QTabWidget *MPager = nullptr;
    QWidget *Page_Detail = nullptr, *Page_Browse = nullptr;
    TDWEntranceLists *Entrances = nullptr;
    QTableView *Grid_Card = nullptr, *Grid_CardPass = nullptr, *Grid_NewCard = nullptr;
    TDataSetTableModel *CardModel = nullptr, *CardPassModel = nullptr, *NewCardModel = nullptr;
    QLabel *Label_CardPass = nullptr, *Label_NewCards = nullptr;
    QLabel *StatusPanel = nullptr;
    QTimer *ScrollTimer = nullptr;

    // ---- state
    TDRDeviceList FDevList;
    bool FIsInternalEdit = false;
    QString FPostMode;
    std::vector<TCardItem> FChangeList;
    TDWCmdList FCmdList;
    QString FSavePassRuleStr, FSavePerson, FSaveRemark, FSaveRoomNo, FSaveCardType;
    int FSaveCusCardTypeIndex = -1;
    QString FSaveCusCardType;
    QString FSaveID, FLastCardID;
    TFilterForm *FFilterForm = nullptr;
    TFindConditionForm *FFindForm = nullptr;
    bool FInFilter = false;

    // ---- browsing and editing
    bool Editing() const;
    void LoadCardDetail();
    void NewCard();
    void EditCard();
    // Loads the current card's detail when the list moved since.
    void EnsureDetail();
    void CancelCard();
    // Checks, builds the change list, applies; with "Auto Download" sends it.
    void SaveCard();
    void RefreshCards();
    void FilterCards();
    void ClearFilter();
    void FindCard();
    void UpdateButtons();
    QString CurrCardID() const;
    QString CurrCardNo() const;
    // The card numbers of the rows selected in the Browse grid, in grid order.
    QStringList GetSelCardNos() const;
    TDRDeviceItem *FindDevice(const QString &deviceID) const;

    // The number typed or read, as it is stored: without surrounding
    // blanks, at most its last eight characters.
    static QString NormaliseCardNo(const QString &cardNo);
    // Refused numbers and room numbers end in the error box and EAbort.
    void CheckCardNo(const QString &cardNo, const QString &cardID);
    static void CheckRoomNo(const QString &roomNo);
    void BuildCardChanges();
    // On failure (after the error box and EAbort) the card is back in edit
    // or insert with what was saved: Save tries again, Cancel shows the card
    // as stored.
    void ApplyCardChanges();

    // ---- device traffic
    // False (after the error box) when a controller did not take its change.
    bool SendCardChanges();
    void DownloadCurrCard();
    void AddAuthorize();
    void OverlayAuthorize();
    void DeleteSelCards();
    void DeleteCurrCard();
    void SyncDeletedCards();
    void ShowCardEvents();
    // The card files: the cards as listed, with their entrances, to a file;
    // the cards of a file, picked in the import dialog, into the database.
    void ExportCards();
    void ImportCards();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void reject() override;

private:
    void BuildWindow();
    void BuildDataSets();
    void ResetEntrances();
    void ShowPassRuleBox();
    void RecordNewCard();
    void CardNoLeft();
    void ScrollTimerTimer();
    void EnsureDevices();
    void Authorize(bool overlay);
    void SendDeleteCmds();
    void ReopenDetail(const QString &cardID, const QString &cardNo);
    void KeepCardInEdit(const QString &cardID, const QVariantList &saved);
    QList<TDRDeviceItem *> FAuthorised;  // of the save being checked
    bool FChangingPage = false;
};

// "Failed download the cards to device!: " and the names as comma text
// (a name with blanks or commas in double quotes).
QString DownloadFailText(const QStringList &deviceNames);
