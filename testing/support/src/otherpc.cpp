/*
 * Plays a second computer by running one test of this same test program in another process. The
 * parent sends cues with Send and reads replies with Answer; the child reads them with NextCue and
 * replies with AnswerCue. Replies carry a mark, since they share standard output with GoogleTest's
 * own lines. Finish ends the child and judges its result.
 */
#include "otherpc.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcessEnvironment>

#include <cstdio>
#include <iostream>
#include <string>

namespace {
// Marks the answers among the other program's output (its test framework
// writes there too).
const QByteArray kAnswerMark = QByteArrayLiteral("OTHER PC: ");
}  // namespace

TOtherPC::~TOtherPC()
{
    // After a Finish that timed out, a second one would only wait again, so the process is killed
    // at once.
    if (FProc.state() != QProcess::NotRunning && !FFinished)
        Finish(10000);
    if (FProc.state() != QProcess::NotRunning) {
        FProc.kill();
        FProc.waitForFinished(5000);
    }
}

bool TOtherPC::Start(const QString &test, const QList<QPair<QString, QString>> &env, QString *error)
{
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const auto &v : env)
        e.insert(v.first, v.second);
    FProc.setProcessEnvironment(e);
    FProc.setProcessChannelMode(QProcess::MergedChannels);
    // The link leads to the running executable itself. Disabled tests are allowed, so the child's
    // half can be a DISABLED_ test that ordinary runs skip.
    FProc.start(
        QFile::symLinkTarget(QStringLiteral("/proc/self/exe")),
        {QStringLiteral("--gtest_filter=") + test, QStringLiteral("--gtest_also_run_disabled_tests")});
    if (FProc.waitForStarted(30000))
        return true;
    if (error)
        *error = FProc.errorString();
    return false;
}

void TOtherPC::Send(const QString &cue)
{
    FProc.write(cue.toUtf8() + '\n');
    FProc.waitForBytesWritten(5000);
}

QString TOtherPC::Answer(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        qsizetype nl;
        // Unmarked lines are dropped from FPending here but stay in FOutput, which Finish
        // searches. An incomplete last line waits for more data.
        while ((nl = FPending.indexOf('\n')) >= 0) {
            const QByteArray line = FPending.left(nl);
            FPending.remove(0, nl + 1);
            if (line.startsWith(kAnswerMark))
                return QString::fromUtf8(line.mid(kAnswerMark.size())).trimmed();
        }
        if (FProc.state() == QProcess::NotRunning || deadline.hasExpired())
            return QString();
        // At least 1 ms, because a negative timeout would make Qt wait without limit.
        if (FProc.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
            const QByteArray more = FProc.readAll();
            FOutput += more;
            FPending += more;
        }
    }
}

bool TOtherPC::Finish(int timeoutMs)
{
    FFinished = true;
    if (FProc.state() != QProcess::NotRunning) {
        // "end" is the same word NextCue returns at end of input, so the child sees one signal
        // either way.
        Send(QStringLiteral("end"));
        FProc.closeWriteChannel();
        FProc.waitForFinished(timeoutMs);
    }
    FOutput += FProc.readAll();
    // The exit code alone is not enough: a filter that matches no test also ends with 0. The text
    // demands that exactly one test ran and passed.
    return FProc.state() == QProcess::NotRunning && FProc.exitStatus() == QProcess::NormalExit &&
           FProc.exitCode() == 0 && FOutput.contains("[  PASSED  ] 1 test");
}

QString NextCue()
{
    std::string line;
    if (!std::getline(std::cin, line))
        return QStringLiteral("end");
    return QString::fromStdString(line).trimmed();
}

void AnswerCue(const QString &answer)
{
    const QByteArray line = kAnswerMark + answer.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    // Standard output into a pipe is block buffered, so without the flush the parent would wait
    // for an answer that never left.
    std::fflush(stdout);
}
