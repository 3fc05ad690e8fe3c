#pragma once
// The dialogs on one controller's cards and events, opened by the device
// console for its selected controller:
//
//   TDW_AddExistCardForm      authorise cards of the database on it, then
//                             download them when it answers
//   TDW_AddNewDeviceCardForm  read its unregistered cards; register the
//                             chosen ones, or delete the chosen ones from it
//   TDW_AddAllDeviceCardForm  read every card it holds; register the chosen
//                             ones in the database
//   TDW_DeviceEventsForm      read its pass events into the database, or
//                             show the database's events of it; delete some
//   TDW_DeviceCardsForm       its authorised cards in the database,
//                             downloaded and not; download; withdraw one
//
// Reading runs one frame (or one batch of events) per 100 ms tick, so the
// dialog stays responsive and the operator can stop it by closing. Reading
// cards ends on a short frame or after as many frames as the controller's
// own count needs (plus the empty one after a full last frame); reading
// events ends on a short batch or after as many batches as the controller
// reported. What was read is stored as soon as each step ran.

#include "baseform.h"
#include "dwrecords.h"

#include <QStringList>

#include <memory>

class QComboBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableView;
class QTimer;
class TDataSetTableModel;
class TMyADODataSet;

class TDW_AddExistCardForm : public TBaseForm {
    Q_OBJECT

public:
    explicit TDW_AddExistCardForm(QWidget *owner = nullptr);
    ~TDW_AddExistCardForm() override;
    void ApplyLanguage() override;

    void LoadCard(const TDRDeviceItem &device);
    void QueryCards();
    void Btn_AddAllClick();
    void Btn_AddOneClick();
    void Btn_RemoveOneClick();
    void Btn_RemoveAllClick();
    void Btn_AddClick();

    QComboBox *CB_Device = nullptr, *CB_CardType = nullptr;
    QListWidget *LV_UnAdded = nullptr, *LV_Added = nullptr;
    QLabel *Label_Device = nullptr, *Label_CardType = nullptr, *Label_UnAdded = nullptr,
           *Label_Added = nullptr, *Label_NoAddedCount = nullptr, *Label_AddedCount = nullptr;
    QPushButton *Btn_AddAll = nullptr, *Btn_AddOne = nullptr, *Btn_RemoveOne = nullptr,
                *Btn_RemoveAll = nullptr, *Btn_Add = nullptr, *Btn_Close = nullptr;
    // Card number = card value of the cards just authorised.
    QStringList FCardList;

private:
    void UpdateCounters();
    void Move(QListWidget *from, QListWidget *to, bool all);
    void DownloadAddedCards();
    TDRDeviceItem FDevice;
    bool FInLoad = false;
};

// What the two card-reading dialogs share.
class TDW_ReadDeviceCardsForm : public TBaseForm {
    Q_OBJECT

public:
    void ApplyLanguage() override;
    void LoadDevice(const TDRDeviceItem &device);
    // Reads the parameter block and starts the frame reads (the first
    // activation does this).
    void StartReading();
    // One frame.
    void ReadTimerTimer();
    bool Reading() const;
    bool Finished() const { return FFinished; }
    void Btn_SelAllClick();
    void Btn_UnSelAllClick();
    void Btn_ExportClick();
    // The card numbers of the selected rows, and every row, in row order.
    QStringList SelectedCards() const;

    std::unique_ptr<TMyADODataSet> Query_Card;
    QTableView *Grid_Card = nullptr;
    TDataSetTableModel *GridModel = nullptr;
    QLabel *Label_Reading = nullptr, *Label_Tip = nullptr;
    QProgressBar *ProgressBar = nullptr;
    QPushButton *Btn_SelAll = nullptr, *Btn_UnSelAll = nullptr, *Btn_Export = nullptr, *Btn_Add = nullptr,
                *Btn_Close = nullptr;
    QTimer *ReadTimer = nullptr;
    int FFrameNo = 1;

protected:
    TDW_ReadDeviceCardsForm(QWidget *owner, int readType);
    ~TDW_ReadDeviceCardsForm() override;
    void showEvent(QShowEvent *e) override;
    void reject() override;
    // The counter of the parameter block that says how many cards there
    // are to read, and the bar's maximum.
    virtual int CardsToRead(const TDRDeviceParam &p) const = 0;
    virtual int BarMaximum(const TDRDeviceParam &p) const = 0;
    virtual const QString &NothingToRead() const = 0;
    virtual const QString &Caption() const = 0;
    virtual void AddReadCards(const QStringList &cards) = 0;
    virtual void AdvanceBar() = 0;
    virtual QList<QPushButton *> ActionButtons() const = 0;
    void EndReading();
    void SetAllSelected(bool selected);

    TDRDeviceItem FDevItem;
    int FReadType;
    int FMaxFrames = 0;
    bool FFirstActive = true;
    bool FFinished = false;
};

class TDW_AddNewDeviceCardForm : public TDW_ReadDeviceCardsForm {
    Q_OBJECT

public:
    explicit TDW_AddNewDeviceCardForm(QWidget *owner = nullptr);
    void ApplyLanguage() override;
    // "Add Selected and Clear": the chosen cards become registered user
    // cards of this controller, on it and in the database.
    void Btn_AddClick();
    // "Clear From Device": after a question, deletes the chosen cards from
    // the controller; a card the database holds on it counts as not
    // downloaded from then on.
    void Btn_ClearClick();
    QPushButton *Btn_Clear = nullptr;

protected:
    int CardsToRead(const TDRDeviceParam &p) const override { return p.CardCount_AddFromDS; }
    int BarMaximum(const TDRDeviceParam &p) const override { return p.CardCount_AddFromDS; }
    const QString &NothingToRead() const override;
    const QString &Caption() const override;
    void AddReadCards(const QStringList &cards) override;
    void AdvanceBar() override;
    QList<QPushButton *> ActionButtons() const override;
};

class TDW_AddAllDeviceCardForm : public TDW_ReadDeviceCardsForm {
    Q_OBJECT

public:
    explicit TDW_AddAllDeviceCardForm(QWidget *owner = nullptr);
    // "Add": the chosen cards are registered as held by the controller
    // (nothing is sent: they are on it already).
    void Btn_AddClick();

protected:
    int CardsToRead(const TDRDeviceParam &p) const override { return p.CardCount_Total; }
    int BarMaximum(const TDRDeviceParam &p) const override { return p.CardCount_Valid; }
    const QString &NothingToRead() const override;
    const QString &Caption() const override;
    void AddReadCards(const QStringList &cards) override;
    void AdvanceBar() override;
    QList<QPushButton *> ActionButtons() const override;
};

class TDW_DeviceEventsForm : public TBaseForm {
    Q_OBJECT

public:
    explicit TDW_DeviceEventsForm(QWidget *owner = nullptr);
    ~TDW_DeviceEventsForm() override;
    void ApplyLanguage() override;

    // With loadDB the database's events of the controller; without, an
    // empty list that the upload started at once fills. Returns when the
    // dialog closes (at once when the controller's data cannot be read).
    void ViewEvent(const TDRDeviceItem &device, bool loadDB);
    void Btn_UploadClick();
    void StartReading();
    void ReadTimerTimer();
    bool Reading() const;
    // After a question, deletes the selected events from the list and the
    // database.
    void Btn_DeleteClick();
    // The PassIDs of the selected rows.
    QStringList SelectedPassIDs() const;

    std::unique_ptr<TMyADODataSet> Query_Event;
    QTableView *Grid_Event = nullptr;
    TDataSetTableModel *GridModel = nullptr;
    QProgressBar *ProgressBar = nullptr;
    QPushButton *Btn_Upload = nullptr, *Btn_Delete = nullptr, *Btn_Close = nullptr;
    QTimer *ReadTimer = nullptr;

protected:
    void reject() override;

private:
    void AppendRows(TMyADODataSet &rows);
    TDRDeviceItem FDevice;
    int FReadsLeft = 0;
    bool FFinished = true;
};

class TDW_DeviceCardsForm : public TBaseForm {
    Q_OBJECT

public:
    explicit TDW_DeviceCardsForm(QWidget *owner = nullptr);
    ~TDW_DeviceCardsForm() override;
    void ApplyLanguage() override;

    // Opens both pages for the controller and shows the dialog modally.
    void ViewCard(const TDRDeviceItem &device, bool viewDownloaded);
    // Opens both pages without showing the dialog.
    void LoadCards(const TDRDeviceItem &device, bool viewDownloaded);
    void Btn_DownloadClick();
    // After a question, withdraws the current card of the page from the
    // controller: a pending delete, sent at once when the controller
    // answers.
    void DeleteCard(TMyADODataSet &page);

    std::unique_ptr<TMyADODataSet> Query_Downloaded, Query_UnDownloaded;
    QTabWidget *PageControl = nullptr;
    QTableView *Grid_Downloaded = nullptr, *Grid_UnDownloaded = nullptr;
    TDataSetTableModel *Model_Downloaded = nullptr, *Model_UnDownloaded = nullptr;
    QPushButton *Btn_Download = nullptr, *Btn_Close = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TDRDeviceItem FDevice;
};
