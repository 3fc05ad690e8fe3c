/*
 * Gives widget tests a picture of a control, a pixel comparison with a stored picture, and
 * hand-made input events. GrabControl returns the picture that MatchesGolden takes; both bring it
 * to RGB32, so pixel values compare directly. The event helpers deliver through sendEvent, so the
 * control has handled the event when they return.
 */
#include <gtest/gtest.h>

#include "controlstestsupport.h"
#include "guiapp.h"

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

QImage GrabControl(QWidget &w, const QString &name)
{
    const QImage img = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QString shots = qEnvironmentVariable("QUORVIN_CONTROLS_SHOTS");
    if (!shots.isEmpty()) {
        img.save(QDir(shots).filePath(name + QStringLiteral(".png")));
        // Enlarged too: a 9-pixel bar is hard to judge at its own size.
        img.scaled(img.size() * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation)
            .save(QDir(shots).filePath(name + QStringLiteral("_x4.png")));
    }
    return img;
}

::testing::AssertionResult MatchesGolden(const QImage &actual, const QString &name)
{
    const QString golden =
        QDir(QStringLiteral(QUORVIN_CONTROLS_GOLDEN_DIR)).filePath(name + QStringLiteral(".png"));
    const QImage got = actual.convertToFormat(QImage::Format_RGB32);
    // Updating rewrites the golden and succeeds without comparing, so a run with it set proves
    // nothing about the picture.
    if (qEnvironmentVariable("QUORVIN_UPDATE_GOLDEN") == QLatin1String("1")) {
        got.save(golden);
        return ::testing::AssertionSuccess() << "golden rewritten";
    }
    const QImage want = QImage(golden).convertToFormat(QImage::Format_RGB32);
    const QString saved = QDir::temp().filePath(name + QStringLiteral(".actual.png"));
    // A missing or unreadable golden loads as a null image, which fails here with the grab saved
    // for inspection.
    if (want.isNull()) {
        got.save(saved);
        return ::testing::AssertionFailure()
               << "no golden " << golden.toStdString() << "; grab in " << saved.toStdString();
    }
    // Checked before the loop, which would otherwise read golden pixels outside its picture.
    if (want.size() != got.size()) {
        got.save(saved);
        return ::testing::AssertionFailure()
               << "size " << got.width() << "x" << got.height() << ", golden " << want.width() << "x"
               << want.height() << "; grab in " << saved.toStdString();
    }
    for (int y = 0; y < got.height(); ++y)
        for (int x = 0; x < got.width(); ++x)
            if (got.pixel(x, y) != want.pixel(x, y)) {
                got.save(saved);
                return ::testing::AssertionFailure()
                       << "first difference at (" << x << ", " << y << "): " << std::hex << got.pixel(x, y)
                       << " instead of " << want.pixel(x, y) << "; grab in " << saved.toStdString();
            }
    return ::testing::AssertionSuccess();
}

void HoverAt(QWidget &w, const QPoint &pos)
{
    // The event can live on the stack, since sendEvent does not take ownership.
    QMouseEvent move(QEvent::MouseMove, QPointF(pos), QPointF(w.mapToGlobal(pos)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&w, &move);
}

void LeaveControl(QWidget &w)
{
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&w, &leave);
}

void WheelAt(QWidget &w, const QPoint &pos, int delta)
{
    // The delta goes in as the angle, in eighths of a degree, and the pixel delta stays empty; 120
    // is one notch of a common wheel.
    QWheelEvent wheel(QPointF(pos), QPointF(w.mapToGlobal(pos)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&w, &wheel);
}
