#pragma once
// TDW_DeviceConsoleForm: the access controllers with what each one reports
// about its cards and events beside what the database holds for it, and
// every action on one controller's cards and events.
//
// The list is a working copy of DW_Device, read when the window opens and
// again after the device management window closes. A refresh asks the
// selected controller whether it answers and reads its parameter block;
// the online state and the counters it read go to the database at once
// (never the controller's passwords), and the database's own counters are
// recomputed and shown beside them. A 100 ms timer refreshes a newly
// selected row once.
//
// TDW_DevicePropertyForm: the small window with a controller's address,
// versions and clock.

#include "baseform.h"

#include <QStringList>

#include <functional>

#include <memory>

class QGroupBox;
class QLabel;
class QPushButton;
class QTableView;
class QTimer;
class TDataSetTableModel;
class TDRDeviceItem;
class TMyADODataSet;
struct TDRDeviceParam;

class TDW_DeviceConsoleForm : public TBaseForm {
    Q_OBJECT

public:
    explicit TDW_DeviceConsoleForm(QWidget *owner = nullptr);
    ~TDW_DeviceConsoleForm() override;
    void ApplyLanguage() override;

    std::unique_ptr<TMyADODataSet> Query_Device;
    QTableView *Grid_Device = nullptr;
    TDataSetTableModel *GridModel = nullptr;
    QGroupBox *GB_Device = nullptr, *GB_CardInfo_Device = nullptr, *GB_CardInfo_Database = nullptr,
              *GB_Utilities = nullptr;
    QLabel *Label_DeviceName = nullptr, *Label_IP = nullptr, *Label_DeviceID = nullptr;
    QLabel *Label_ValidCard = nullptr, *Label_UnsortCards = nullptr, *Label_UnregisterCards = nullptr,
           *Label_NewEvent = nullptr;
    QLabel *Label_DownloadedCards = nullptr, *Label_NotDownloadCards = nullptr, *Label_EventRecord = nullptr;
    QPushButton *Btn_Configure = nullptr, *Btn_DownloadAllDevice = nullptr, *Btn_RefreshALL = nullptr,
                *Btn_ViewDeviceCards = nullptr, *Btn_OptiDownload = nullptr,
                *Btn_ProcessUnRegisterCards = nullptr, *Btn_UploadEvent = nullptr,
                *Btn_ViewDBCards_Downloaded = nullptr, *Btn_ViewDBCards_UnDownloaded = nullptr,
                *Btn_ViewDBEvent = nullptr, *Btn_DownloadCard = nullptr, *Btn_ExportDBEvent = nullptr,
                *Btn_ViewProperty = nullptr, *Btn_ImportCards = nullptr, *Btn_ExportCards = nullptr,
                *Btn_AuthorizeCards = nullptr, *Btn_DownloadALL = nullptr, *Btn_Refresh = nullptr,
                *Btn_Close = nullptr;
    QTimer *RefreshTimer = nullptr;
    QString FLastDeviceID;
    QString FSaveID;

    void RefreshTimerTimer();
    void RefreshDevice();
    void RefreshAllDevices();
    void ShowDeviceInfo();
    void UpdateButtons();
    void SavePosition();
    void RestorePosition();
    // Goes to the controller's row; false (first row kept) when it is gone.
    bool Locate(const QString &deviceID);
    QString SelectedDeviceID() const;
    // A column of the selected working row, as text (empty without rows).
    QString Selected(const char *field) const;

    void Btn_ConfigureClick();
    void Btn_DownloadAllDeviceClick();
    void Btn_ViewDeviceCardsClick();
    void Btn_ProcessUnRegisterCardsClick();
    void UploadEvents();
    void ViewDBCards(bool viewDownloaded);
    void ViewDBEvents();
    void DownloadCards();
    void OverlayDownload();
    void ViewProperty();
    void AuthorizeCards();

private:
    void SyncGrid();
    void ReRead();
    // The selected controller's record; aborts with the deleted-device box
    // when another station removed it.
    std::unique_ptr<TDRDeviceItem> DeviceRecord();
    // The online check of the selected controller (box and abort when it
    // does not answer).
    void CheckSelectedOnline();
    // Runs an action on the selected controller and refreshes it
    // afterwards, also when the action failed.
    void ThenRefresh(const std::function<void()> &action);
};

// Stores what a parameter read found on the controller: versions, flags and
// counters, not its passwords.
void StoreDeviceCounters(const QString &deviceID, const TDRDeviceParam &param);

class TDW_DevicePropertyForm : public TBaseForm {
    Q_OBJECT

public:
    explicit TDW_DevicePropertyForm(QWidget *owner = nullptr);
    void ApplyLanguage() override;

    QGroupBox *GB_DeviceInfo = nullptr;
    QLabel *Label_PIP = nullptr, *Label_PDevAddr = nullptr, *Label_PHDVer = nullptr,
           *Label_PSoftVer = nullptr, *Label_PTimer = nullptr;
    QLabel *Label_IP = nullptr, *Label_DevAddr = nullptr, *Label_HDVer = nullptr, *Label_SoftVer = nullptr,
           *Label_Timer = nullptr;
    QPushButton *Btn_Close = nullptr;
};
