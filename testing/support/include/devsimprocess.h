#pragma once
// The devsim program as a child of a test: started with its options beside
// the test program (build/bin), driven through its standard input one
// command a line, its one-line answers read back. While it waits for an
// answer the test's own event loop runs, so a program under test in the
// same process (its 20 ms event pump, its windows) keeps working.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

class TDevSimProcess {
public:
    TDevSimProcess() = default;
    // Sends "quit", then ends the program if it is still there.
    ~TDevSimProcess();
    TDevSimProcess(const TDevSimProcess &) = delete;
    TDevSimProcess &operator=(const TDevSimProcess &) = delete;

    // build/bin/devsim beside the test program.
    static QString Program();

    // Starts the program and waits until its devices answer a "status";
    // false, with its error output in error, when it does not come up.
    bool Start(const QStringList &args, QString *error = nullptr);
    bool Running() const { return FProc.state() != QProcess::NotRunning; }

    // One command line out; the answer is read by TakeAnswer.
    void Send(const QString &line);
    // The next answer line, waiting up to timeoutMs (empty when none came).
    QString TakeAnswer(int timeoutMs = 30000);
    // Send and TakeAnswer.
    QString Command(const QString &line, int timeoutMs = 30000);

    // What it wrote to standard error so far (its notes and errors).
    QString ErrorOutput();
    // Waits for the program to end; its exit code, or -1 when it still runs.
    int WaitExit(int timeoutMs = 10000);
    QProcess &Process() { return FProc; }

private:
    void ReadOutput();

    QProcess FProc;
    QByteArray FOut, FErr;
};
