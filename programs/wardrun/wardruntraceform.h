#pragma once
// The trace window: the diagnostic lines that the picked door stations and
// guard units send while tracing is on for them; and its device picker.

#include "skinnedforms.h"

#include <QString>

#include <memory>
#include <vector>

class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class TDeviceItem;
class TUDPCmd;

class TSelTraceDeviceForm : public TBaseWhiteForm {
    Q_OBJECT

public:
    // Offers the enabled top-level door-station controllers and guard units
    // that isListed does not already hold.
    TSelTraceDeviceForm(const std::function<bool(const TDeviceItem &)> &isListed, QWidget *owner = nullptr);
    ~TSelTraceDeviceForm() override;
    // Copies of the ticked devices, in list order.
    std::vector<std::unique_ptr<TDeviceItem>> GetSelList() const;

    QListWidget *CLB_Device = nullptr;
    QPushButton *Btn_OK = nullptr;
    QPushButton *Btn_Cancel = nullptr;

private:
    std::vector<std::unique_ptr<TDeviceItem>> FDevices;  // entry i's device
};

class TWardrunTraceForm : public TBaseWhiteForm {
    Q_OBJECT

public:
    // The memo keeps this many lines; the oldest go first.
    static constexpr int MaxTraceLines = 5000;

    explicit TWardrunTraceForm(QWidget *owner = nullptr);
    ~TWardrunTraceForm() override;

    // One trace report (0xE2 0x05); the event pump has acknowledged it.
    void DoProcEvent(const TUDPCmd &cmd);

    // Lists the devices not listed yet and starts tracing in each.
    void AddDevices(std::vector<std::unique_ptr<TDeviceItem>> devices);
    void Btn_AddClick();
    void Btn_RemoveClick();
    bool IsDeviceInSel(const TDeviceItem &dev) const;
    int DeviceCount() const { return int(FDevices.size()); }
    const TDeviceItem &Device(int i) const { return *FDevices.at(size_t(i)); }
    // Opens the picker (modal); tests replace it.
    std::function<std::vector<std::unique_ptr<TDeviceItem>>()> PickDevices;

    QListWidget *LB_Device = nullptr;
    QPlainTextEdit *Memo_Trace = nullptr;
    QPushButton *Btn_Add = nullptr;
    QPushButton *Btn_Remove = nullptr;
    QTimer *CheckTimer = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void CheckTimerTimer();
    std::vector<std::unique_ptr<TDeviceItem>> FDevices;  // entry i's device
};
