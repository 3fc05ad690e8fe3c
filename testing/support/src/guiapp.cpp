/*
 * Lets GUI tests ask for the kind of application they need, and offers checks on their windows: a
 * screenshot on request and a search for buttons too narrow for their text.
 */
#include "guiapp.h"

#include "qtuiservice.h"

#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWidget>

bool UseWidgetsTestApplication()
{
    return RequireTestApplication(TTestAppKind::Widgets, [](int &argc, char **argv) -> QCoreApplication * {
        return new QApplication(argc, argv);
    });
}

bool UseGuardedTestApplication()
{
    return RequireTestApplication(TTestAppKind::Guarded, [](int &argc, char **argv) -> QCoreApplication * {
        return new TGuardedApplication(argc, argv);
    });
}

QApplication &TestApp()
{
    // Needs a widgets or guarded application: with a plain core application the cast gives null,
    // which must not be dereferenced.
    return *qobject_cast<QApplication *>(&TestApplication());
}

void SaveScreenShot(QWidget &w, const char *envVar, const QString &name, int settleMs)
{
    const QString dir = qEnvironmentVariable(envVar);
    // Screenshots are opt-in: without a folder in the variable the test loses no time waiting.
    if (dir.isEmpty())
        return;
    QTest::qWait(300 + settleMs);  // let the window lay out and paint before the grab
    QScreen *screen = w.screen() ? w.screen() : QApplication::primaryScreen();
    screen->grabWindow(w.winId()).save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

QStringList ClippedButtonTexts(const QWidget &window)
{
    QStringList clipped;
    // isVisibleTo ignores whether the window itself is shown, so a window can be checked before it
    // appears.
    for (const QPushButton *b : window.findChildren<QPushButton *>())
        if (b->isVisibleTo(&window) && b->width() < b->sizeHint().width())
            clipped << b->text();
    return clipped;
}
