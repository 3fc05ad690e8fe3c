/*
 * Sets up the dial pad, whose DoInput returns irCancel without showing it.
 */
#include "wardruninputkbform.h"

#include "deviceitem.h"

TWardrunInputKBForm::TWardrunInputKBForm(QWidget *owner) : TBaseBlackForm(owner) {}

// Defined here because FDevItem's unique_ptr needs the complete TDeviceItem to delete it.
TWardrunInputKBForm::~TWardrunInputKBForm() = default;

TInputResult TWardrunInputKBForm::DoInput()
{
    return TInputResult::irCancel;
}

void TWardrunInputKBForm::DoProcHSEvent(const THSBaseCmd &) {}
