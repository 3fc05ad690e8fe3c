#pragma once
// Another PC's program as a child of a test: this test program started
// again with one test of its own (a TEST that skips unless the variables
// it is given are set), with the database and that PC's address in its
// environment. The two talk one line at a time: the test sends a cue and
// reads the other PC's answer, so that both can act at the same moment.
//
//   TOtherPC other;
//   ASSERT_TRUE(other.Start("OtherKeyloft.SavesOnCue", {{"QUORVIN_OTHER_PC_DATABASE", db}}, &why));
//   other.Send("card 00000001");
//   EXPECT_EQ(other.Answer(), "ready");
//
// The other PC's test reads its cues with NextCue and answers with
// AnswerCue.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>

class TOtherPC {
public:
    TOtherPC() = default;
    // Sends "end", then waits for the program to end (and ends it when it
    // does not).
    ~TOtherPC();
    TOtherPC(const TOtherPC &) = delete;
    TOtherPC &operator=(const TOtherPC &) = delete;

    // Starts this program with only the given test; false, with the
    // reason, when it does not start.
    bool Start(const QString &test, const QList<QPair<QString, QString>> &env, QString *error = nullptr);
    void Send(const QString &cue);
    // The other PC's next answer; empty when none came within timeoutMs or
    // the program ended.
    QString Answer(int timeoutMs = 120000);
    // Sends "end" and waits for the program's end: true when its test
    // passed. Everything it wrote is in Output().
    bool Finish(int timeoutMs = 120000);
    const QByteArray &Output() const { return FOutput; }

private:
    QProcess FProc;
    QByteArray FOutput;   // everything it wrote
    QByteArray FPending;  // not yet read as lines
    bool FFinished = false;
};

// The other PC's side: the next line of its standard input ("end" when the
// input ended), and one line of answer to the test that started it.
QString NextCue();
void AnswerCue(const QString &answer);
