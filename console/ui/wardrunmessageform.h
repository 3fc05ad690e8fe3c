#pragma once
// The short-message window: the history of sent messages with their
// delivery, and sending a new one to an indoor monitor or camera unit.

#include "skinnedforms.h"

class TWardrunMessageForm : public TBaseWhiteForm {
    Q_OBJECT

public:
    explicit TWardrunMessageForm(QWidget *owner = nullptr);
    ~TWardrunMessageForm() override;

    // Reopens the history and refills the list (after a delivery report).
    void ReloadMsg();
};
