#pragma once
// TDW_DeviceManagementForm: the list of access controllers (DW_Device) with
// their online states, and the commands on them: new, edit, delete, search;
// format, set clock, download and view the pass rules of the selected one;
// set the clock and the pass rules of all; online checks of all; the device
// list report.
//
// The list is a working copy read from the database: online checks write
// into it, and only the calls of the access layer change the database.
// After each re-read the list returns to the row it was on, by DeviceID (to
// the first row when that one is gone). A 100 ms timer tests the online
// state of a newly selected row once. A command on one controller first
// checks that it answers; a failure names the controller and why, and no
// command that failed or was stopped is reported as a success.

#include "baseform.h"
#include "dwcmdsender.h"

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QPushButton;
class QTableView;
class QTimer;
class TDataSetTableModel;
class TMyADODataSet;
class TTipSteps;

class TDW_DeviceManagementForm : public TBaseForm {
    Q_OBJECT

public:
    explicit TDW_DeviceManagementForm(QWidget *owner = nullptr);
    ~TDW_DeviceManagementForm() override;

    std::unique_ptr<TMyADODataSet> Query_Device;
    QTableView *Grid_Device = nullptr;
    TDataSetTableModel *GridModel = nullptr;
    QLabel *Label_TotalDevicePrompt = nullptr, *Label_OnlinePrompt = nullptr, *Label_OfflinePrompt = nullptr;
    QLabel *Label_TotalDevice = nullptr, *Label_Online = nullptr, *Label_Offline = nullptr;
    QPushButton *Btn_New = nullptr, *Btn_Edit = nullptr, *Btn_Delete = nullptr, *Btn_Search = nullptr,
                *Btn_Format = nullptr, *Btn_SetClock = nullptr, *Btn_SetPassRule = nullptr,
                *Btn_ViewPassRule = nullptr, *Btn_SetClockAll = nullptr, *Btn_SetPassRuleAll = nullptr,
                *Btn_CheckOnlineAll = nullptr, *Btn_RefreshOnline = nullptr, *Btn_ReportDeviceList = nullptr,
                *Btn_Close = nullptr;
    QTimer *CheckTimer = nullptr;
    // The DeviceID whose online state the check timer tested last, and the
    // one to return to after a re-read.
    QString FLastDeviceID;
    QString FSaveID;

    void ApplyLanguage() override;
    void UpdateButtons();
    void CheckTimerTimer();
    void CheckDeviceOnline();
    void SavePosition();
    void RestorePosition();
    // Reads the list again from the database.
    void ReRead();
    // The selected controller's DeviceID (empty without rows).
    QString SelectedDeviceID() const;
    bool Locate(const QString &deviceID);
    // "Check Online All" is still going through the rows.
    bool CheckingAll() const;

    void Btn_NewClick();
    void Btn_EditClick();
    void Btn_DeleteClick();
    void Btn_SearchClick();
    void Btn_SetClockAllClick();
    void Btn_CheckOnlineAllClick();
    void Btn_RefreshOnlineClick();
    void Btn_ReportDeviceListClick();
    void FormatDevice();
    void SetClock();
    void SetPassRule();
    void SetPassRuleAll();
    void ViewPassRule();

    // A field of the selected controller's row, as text.
    QString Selected(const char *field) const;

private:
    // Sends the list in the batch sending dialog; its result (1, 2 or 11).
    int SendBatch(const std::vector<TUDPCmd *> &cmds, bool ignoreError);
    // The pass rules to the selected controller; aborts with the failure
    // named, or silently when the operator stopped the sending.
    void DownloadPassRules();
    // Runs work under the hourglass; a text it returns is shown in an error
    // box once the normal cursor is back, and the command aborts.
    void RunBusy(const std::function<QString()> &work);
    void SyncGrid();
    // The commands build makes for each controller of the list, in list
    // order, each marked with its controller's DeviceID.
    TDWCmdList CommandsForAll(
        const std::function<TDWCmdList(const QString &ip, const QByteArray &devAddr)> &build) const;
    std::unique_ptr<TTipSteps> FCheckAll;
};
