#pragma once
// Widget tests link this: one QApplication for the whole test program,
// created before the first test and destroyed after the last.
#include <QApplication>

QApplication &TestApp();
