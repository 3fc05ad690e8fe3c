#pragma once
// Widget tests include this: the test program's application is a
// QApplication (at least), made before the first test and destroyed after
// the last.
#include "testapp.h"

#include <QApplication>

// Ask for a QApplication, or for the programs' guarded dispatch
// (TGuardedApplication: an aborted handler ends in the event dispatch).
bool UseWidgetsTestApplication();
bool UseGuardedTestApplication();

// The program's widgets application.
QApplication &TestApp();

namespace {
[[maybe_unused]] const bool kQuorvinWidgetsTestApp = UseWidgetsTestApplication();
}
