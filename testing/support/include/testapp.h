#pragma once
// The one way a test program gets its Qt application object. Qt Sql needs
// a QCoreApplication for its driver plugins, widgets need a QApplication,
// and the application-module tests need the guarded dispatch of the
// programs: whichever kinds a test program asks for, it gets one object of
// the highest kind, made before its first test and deleted after its last.
//
// A test asks by including the header of its environment (guiapp.h asks
// for widgets, apptestenv.h for the guarded dispatch); dbtestenv.h makes a
// plain QCoreApplication on first use when nothing asked for more.

#include <QCoreApplication>

enum class TTestAppKind { Core, Widgets, Guarded };

using TTestAppFactory = QCoreApplication *(*)(int &argc, char **argv);

// Records that this test program needs an application of kind (made by
// make). Safe during static initialisation; always answers true so that a
// header can ask from a namespace-scope constant.
bool RequireTestApplication(TTestAppKind kind, TTestAppFactory make);

// The application, made now (of the highest kind asked for) when the test
// environment has not made it yet.
QCoreApplication &TestApplication();
