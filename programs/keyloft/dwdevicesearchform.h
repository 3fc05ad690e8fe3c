#pragma once
// TDW_DeviceSearchForm: probes the last octets 2 to 240 of one address
// segment, one address per 100 ms tick, for access controllers that answer
// (the online probe and the controller check at device address "0") and
// are not registered yet; each one found is listed, selected, numbered and
// named by its last octet ("007"). "Add" registers the selected ones
// through the device record's checks and closes with OK.

#include "baseform.h"

#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QTableView;
class QTimer;
class TDataSetTableModel;
class TMyADODataSet;

class TDW_DeviceSearchForm : public TBaseForm {
    Q_OBJECT

public:
    explicit TDW_DeviceSearchForm(QWidget *owner = nullptr);
    ~TDW_DeviceSearchForm() override;

    std::unique_ptr<TMyADODataSet> Query_Device;
    QTableView *Grid_Card = nullptr;
    TDataSetTableModel *GridModel = nullptr;
    QLabel *Label_Searching = nullptr;
    QProgressBar *ProgressBar = nullptr;
    QPushButton *Btn_SelAll = nullptr, *Btn_UnSelAll = nullptr, *Btn_Add = nullptr, *Btn_Close = nullptr;
    QTimer *SearchTimer = nullptr;

    // The last octet probed next, and the last one probed.
    int FCurrIP = 2;
    int FLastIP = 240;
    // The segment: three octets and a dot.
    QString FIPSegStr;

    bool Searching() const;
    void ApplyLanguage() override;
    void SearchTimerTimer();
    void Btn_SelALLClick();
    void Btn_UnSelAllClick();
    void Btn_AddClick();

private:
    void ProbeOne();
    void SetAllSelected(bool on);
};
