/*
 * Builds the message window on the white base form; ReloadMsg leaves it unchanged.
 */
#include "wardrunmessageform.h"

TWardrunMessageForm::TWardrunMessageForm(QWidget *owner) : TBaseWhiteForm(owner) {}

TWardrunMessageForm::~TWardrunMessageForm() = default;

void TWardrunMessageForm::ReloadMsg() {}
