#pragma once
// TDM_TopDeviceConfigForm ("IP Node Config"): one row for every address .2
// to .254 of the project's segment, the stored top devices merged in; the
// installer enables addresses, picks a model and names each node, then
// saves. "Scan && Check" saves and opens the network scan, whose finds show
// here as the row's MAC and state.
//
// Each row is a whole copy of its stored device, so saving writes back
// every attribute it had, not only those the grid shows. Several PCs may
// have the window open at once: a save writes only the rows changed in
// this window, each only while it is as this window read it; a row that
// another program changed meanwhile refuses the whole save, naming its
// address, and then shows as stored (so do the rows not changed here).

#include "baseform.h"
#include "deviceitem.h"
#include "dmwinhelpers.h"

#include <QDateTime>
#include <QHash>
#include <QIcon>
#include <QVariant>

#include <functional>
#include <vector>

class QLabel;
class QPushButton;
class QTableWidget;
class TDM_TopDeviceSearchForm;

class TDM_TopDeviceConfigForm : public TBaseForm {
    Q_OBJECT

public:
    enum TColumn { colIP, colEnabled, colModel, colName, colState, colMac, colCount };
    // The State column: no image until a scan, then 1 "OK" or 0 "Error".
    static constexpr int kStateNone = -1;
    static constexpr int kStateError = 0;
    static constexpr int kStateOK = 1;

    struct TNodeRow {
        TDeviceItem Item;
        // The node as the window filled it (as stored, or as made for a
        // free address), its row version then (null when not stored) and
        // whether it was stored.
        TDeviceItem Loaded;
        QVariant Version;
        bool Stored = false;
        int SubDevices = 0;  // stored devices below it
        QString Mac;
        int State = kStateNone;
    };

    explicit TDM_TopDeviceConfigForm(QWidget *owner = nullptr);

    QLabel *Label_ProjectName = nullptr;
    QLabel *Edit_ProjectName = nullptr;
    QLabel *Label_IPSeg = nullptr;
    QLabel *Edit_IPSeg = nullptr;
    QTableWidget *Grid = nullptr;
    QPushButton *Btn_Select = nullptr;
    QPushButton *Btn_UnSelect = nullptr;
    QPushButton *Btn_NetScanCheck = nullptr;
    QPushButton *Btn_Save = nullptr;
    QPushButton *Btn_Cancel = nullptr;

    // How the scan window is shown (tests look at it or answer it).
    std::function<int(TDM_TopDeviceSearchForm &)> ExecScan;

    void ApplyLanguage() override;
    // Shows the project and builds the rows.
    void Init();

    const std::vector<TNodeRow> &Rows() const { return FRows; }
    int RowOf(const QString &ip) const;
    // Setters as the grid's editors post them (row rules applied).
    void SetEnabled(int row, bool enabled);
    void SetModel(int row, const QString &modelID);
    void SetName(int row, const QString &name);
    // Whether the row's model may be chosen.
    bool ModelEditable(int row) const;
    // Whether the installer changed the row in this window (enabled, model
    // or name differ from the row as filled).
    bool RowChanged(int row) const;

    // A find of the scan: the row of ip shows the MAC and state; a row
    // without a model takes the model of that name.
    void UpdateDevStatu(const QString &ip, const QString &mac, const QString &model, int stateIndex);

    void Btn_SelectClick(bool enabled);
    void CheckInput();
    void SaveNodes();
    void Btn_SaveClick();
    void Btn_NetScanCheckClick();

private:
    void LoadModelItems();
    void LoadNodes();
    // The row of octet from the stored top devices (with their versions)
    // or, when none has its address, a new node.
    TNodeRow MakeRow(int octet, const TDeviceNameList &stored, const QHash<QString, QVariant> &versions,
                     const QDateTime &now);
    // After a refused save: the rows of these addresses, and every row not
    // changed here, show what is stored now.
    void ShowStoredRows(const QStringList &addresses);
    void ShowRows();
    void ShowRow(int row);
    void ReadNames();

    TSystemType FSystemType = stRW;
    QString FProjectName;
    QString FSaveIPSeg;
    std::vector<std::pair<QString, QString>> FModels;  // key, shown text
    std::vector<TNodeRow> FRows;
    QIcon FStateImages[2];
    bool FInterEdit = false;
    class QGroupBox *FInfoGroup = nullptr;
    class QGroupBox *FNodesGroup = nullptr;
};
