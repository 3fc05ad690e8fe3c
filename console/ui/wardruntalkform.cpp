/*
 * Builds the call window on the black base form; its handlers leave FCallItem untouched.
 */
#include "wardruntalkform.h"

TWardrunTalkForm::TWardrunTalkForm(QWidget *owner) : TBaseBlackForm(owner) {}

TWardrunTalkForm::~TWardrunTalkForm() = default;

bool TWardrunTalkForm::DoProcEvent(TUDPCmd &)
{
    // False reports the command as not handled, whatever it holds.
    return false;
}

void TWardrunTalkForm::DoInComing(TUDPCmd &) {}

void TWardrunTalkForm::DoProcHSEvent(const THSBaseCmd &) {}

void TWardrunTalkForm::DoCallDev(const TDeviceItem &) {}
