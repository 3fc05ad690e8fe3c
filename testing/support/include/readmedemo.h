#pragma once
// The demos of the README as the demo tests run them, so that a test fails
// when the README drifts from what the programs and the device simulator
// do. A demo is the "### <title>" part of the README's "## Demos" section;
// of its shell blocks (```sh) the test takes, in order, the lines it can
// run itself:
//
//   build/bin/devsim ARGS < FIFO &         starts the device simulator
//   echo 'COMMAND' >&3                     one command for it
//   build/bin/PROGRAM ...                  the program starts (the test starts it in-process)
//   ... 'IP=127.0.0.241' ... Quorvin.ini   a setting of the program folder
//
// Other lines (mkfifo, exec, rm, the database) are kept as Other.

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class TDevSimProcess;

struct TReadmeDemoStep {
    enum TKind { StartDevsim, Command, StartProgram, Setting, Other };
    TKind Kind = Other;
    QString Line;  // as written
    QStringList
        Args;      // StartDevsim: devsim's arguments; StartProgram: the program's name, then its arguments
    QString Text;  // Command: the command line; Setting: Name=Value
};

struct TReadmeDemo {
    QString Title;
    QString Body;  // the section's text, for messages
    std::vector<TReadmeDemoStep> Steps;
};

// The README of the source tree (QUORVIN_SOURCE_DIR, set by the build for
// the tests that read it).
QString ReadmePath();

// The demo titled title (the text after "### "); false with the reason in
// error when the section, the demo or its steps are missing.
bool ReadReadmeDemo(const QString &readmePath, const QString &title, TReadmeDemo &demo, QString *error);

// The titles of the README's demos, in the order it gives them.
QStringList ReadmeDemoTitles(const QString &readmePath);

// A shell line split into words as sh would (quotes removed, no
// expansions); a comment ends it.
QStringList ShellWords(const QString &line);

// Runs a demo's steps in order as the README gives them: the device
// simulator started with its arguments, its commands (each answer must
// begin with "ok"), the settings written to Quorvin.ini of the program
// folder. A program's start is where the test starts that program itself.
class TReadmeDemoRun {
public:
    // The demo titled title of the source tree's README; a demo that cannot
    // be read makes the first run fail with the reason.
    TReadmeDemoRun(const QString &title, QString programFolder);
    ~TReadmeDemoRun();
    TReadmeDemoRun(const TReadmeDemoRun &) = delete;
    TReadmeDemoRun &operator=(const TReadmeDemoRun &) = delete;

    // Runs the steps before the start of program (build/bin/<program>).
    bool RunToProgram(const QString &program);
    // Runs the steps up to and including the first command that begins with prefix.
    bool RunToCommand(const QString &prefix);
    // Runs every step left.
    bool RunRest();
    // Why the last run stopped, with the simulator's own output.
    QString Error() const { return FError; }
    // The answers of the commands run so far, in order.
    QStringList Answers() const { return FAnswers; }
    // The simulator the demo started (null before).
    TDevSimProcess *Devsim() const { return FDevsim.get(); }

private:
    bool Run(const std::function<bool(const TReadmeDemoStep &)> &last, const QString &what, bool including);
    bool RunStep(const TReadmeDemoStep &step);

    TReadmeDemo FDemo;
    QString FReadError;
    QString FProgramFolder;
    size_t FNext = 0;
    std::unique_ptr<TDevSimProcess> FDevsim;
    QStringList FAnswers;
    QString FError;
};
