/*
 * A window built wholly on TBaseWhiteForm; a trace report changes nothing.
 */
#include "wardruntraceform.h"

TWardrunTraceForm::TWardrunTraceForm(QWidget *owner) : TBaseWhiteForm(owner) {}

TWardrunTraceForm::~TWardrunTraceForm() = default;

void TWardrunTraceForm::DoProcEvent(const TUDPCmd &) {}
