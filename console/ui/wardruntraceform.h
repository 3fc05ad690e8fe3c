#pragma once
// The trace window: the diagnostic lines that the picked door stations and
// guard units send while tracing is on for them.

#include "skinnedforms.h"

class TUDPCmd;

class TWardrunTraceForm : public TBaseWhiteForm {
    Q_OBJECT

public:
    explicit TWardrunTraceForm(QWidget *owner = nullptr);
    ~TWardrunTraceForm() override;

    // One trace report (0xE2 0x05); the event pump has acknowledged it.
    void DoProcEvent(const TUDPCmd &cmd);
};
