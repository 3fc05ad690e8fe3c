/*
 * Runs the devsim program as a child process and talks to it in lines: a command goes to its
 * standard input, one answer line comes back on standard output. Start counts as successful only
 * once a first "status" command is answered. Output is gathered in FOut, which TakeAnswer consumes
 * line by line, and in FErr, which only grows.
 */
#include "devsimprocess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

TDevSimProcess::~TDevSimProcess()
{
    if (FProc.state() == QProcess::NotRunning)
        return;
    // A polite end first: the quit command, then end of input. Only a process still running after
    // 5 seconds is killed.
    FProc.write("quit\n");
    FProc.closeWriteChannel();
    if (!FProc.waitForFinished(5000)) {
        FProc.kill();
        FProc.waitForFinished(2000);
    }
}

QString TDevSimProcess::Program()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/devsim");
}

bool TDevSimProcess::Start(const QStringList &args, QString *error)
{
    FProc.start(Program(), args);
    if (!FProc.waitForStarted(10000)) {
        if (error)
            *error = FProc.errorString();
        return false;
    }
    // A started process need not be ready yet, so a full round trip proves it reads commands. An
    // empty answer (timeout or early exit) fails the prefix test too.
    const QString answer = Command(QStringLiteral("status"), 10000);
    if (answer.startsWith(QLatin1String("ok ")))
        return true;
    if (error)
        *error = QStringLiteral("devsim did not come up (%1): %2").arg(answer, ErrorOutput());
    return false;
}

void TDevSimProcess::Send(const QString &line)
{
    FProc.write(line.toLocal8Bit() + '\n');
    // Out at once: the test may wait for the command's effect without
    // running its event loop.
    FProc.waitForBytesWritten(5000);
}

void TDevSimProcess::ReadOutput()
{
    FOut += FProc.readAllStandardOutput();
    FErr += FProc.readAllStandardError();
}

QString TDevSimProcess::TakeAnswer(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        ReadOutput();
        // Only whole lines are taken. A partial line waits in FOut for its rest, and further lines
        // stay there for the next call.
        const qsizetype nl = FOut.indexOf('\n');
        if (nl >= 0) {
            const QString line = QString::fromLocal8Bit(FOut.left(nl));
            FOut.remove(0, nl + 1);
            return line;
        }
        if (timer.elapsed() > timeoutMs || FProc.state() == QProcess::NotRunning)
            return {};
        // The test's event loop runs on: a program in this process answers the devices.
        QTest::qWait(5);
    }
}

QString TDevSimProcess::Command(const QString &line, int timeoutMs)
{
    Send(line);
    return TakeAnswer(timeoutMs);
}

QString TDevSimProcess::ErrorOutput()
{
    ReadOutput();
    return QString::fromLocal8Bit(FErr);
}

int TDevSimProcess::WaitExit(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (FProc.state() != QProcess::NotRunning && timer.elapsed() < timeoutMs)
        QTest::qWait(10);
    ReadOutput();
    // -1 stands for still running after the timeout; the process is left alone then.
    return FProc.state() == QProcess::NotRunning ? FProc.exitCode() : -1;
}
