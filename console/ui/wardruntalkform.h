#pragma once
// The console's one call window. It drives the main call item through its
// call states, for calls the guard places and calls a device places, and
// shows and plays the call's media.
//
// The event pump hands it every call-control command from the main call's
// peer and the handset's keys while the call runs; the lists hand it the
// guard's calls.

#include "skinnedforms.h"

class TDeviceItem;
class THSBaseCmd;
class TUDPCmd;
class TWardrunCallItem;

class TWardrunTalkForm : public TBaseBlackForm {
    Q_OBJECT

public:
    explicit TWardrunTalkForm(QWidget *owner = nullptr);
    ~TWardrunTalkForm() override;

    // The call manager's main call item (not owned).
    TWardrunCallItem *FCallItem = nullptr;

    // A call-control command (0x10) from the main call's peer; true when
    // the window handled it.
    bool DoProcEvent(TUDPCmd &cmd);
    // A link request while the console is idle: answers the link and
    // shows the window.
    void DoInComing(TUDPCmd &cmd);
    // Hook off, hang up and open lock while a call runs.
    void DoProcHSEvent(const THSBaseCmd &cmd);
    // The guard calls a device.
    void DoCallDev(const TDeviceItem &dev);
};
