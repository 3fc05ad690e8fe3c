/*
 * Turns the demos in the README into steps a test can run, so that the documented commands are
 * what gets tested. DemoParts cuts the section into demos, ShellWords and Classify turn the lines
 * of their sh blocks into typed steps, and ReadReadmeDemo collects them. TReadmeDemoRun then
 * carries the steps out in order, keeping its place between calls, so a test can run up to some
 * point, do its own part and continue.
 */
#include "readmedemo.h"

#include "devsimprocess.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>

#ifndef QUORVIN_SOURCE_DIR
#define QUORVIN_SOURCE_DIR ""
#endif

QString ReadmePath()
{
    return QStringLiteral(QUORVIN_SOURCE_DIR "/README.md");
}

// Splits a line roughly as a shell would, without expanding anything. For example, echo "set 1"
// >&3 # go gives the three words echo, set 1 and >&3: the quotes go, the redirection stays whole
// and the comment is cut off.
QStringList ShellWords(const QString &line)
{
    QStringList words;
    QString word;
    bool inWord = false;
    QChar quote;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (!quote.isNull()) {
            // Only the same kind of quote closes, so the other kind is plain text inside. A
            // backslash escapes the next character in double quotes only; in single quotes it
            // stands for itself.
            if (c == quote)
                quote = QChar();
            else if (c == QLatin1Char('\\') && quote == QLatin1Char('"') && i + 1 < line.size())
                word += line[++i];
            else
                word += c;
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            // Set even before any character follows, so that "" yields an empty word instead of
            // none.
            inWord = true;
        } else if (c == QLatin1Char('#') && !inWord) {
            // A # starts a comment only at the start of a word; a#b stays one word.
            break;
        } else if (c.isSpace()) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else if (c == QLatin1Char(';') || c == QLatin1Char('&') || c == QLatin1Char('<') ||
                   c == QLatin1Char('|')) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
            // Operators are words of their own (">&3" stays together below).
            QString op(c);
            // Joins && and || into one operator, while ; and < stay single. Classify relies on
            // this to tell a separator from a lone & that sends a command to the background.
            if (i + 1 < line.size() && (line[i + 1] == QLatin1Char('&') || line[i + 1] == QLatin1Char('|')) &&
                c != QLatin1Char(';') && c != QLatin1Char('<'))
                op += line[++i];
            words << op;
        } else {
            word += c;
            inWord = true;
            // ">&3", ">>" and "2>" keep their parts together.
            if (c == QLatin1Char('>') && i + 1 < line.size() && line[i + 1] == QLatin1Char('&')) {
                // Taking the & here keeps it from the operator branch above, which would cut 2>&1
                // into three words.
                word += line[++i];
            }
        }
    }
    if (inWord)
        words << word;
    return words;
}

namespace {

// One shell line: the steps it holds (a line may hold several commands).
void Classify(const QString &line, std::vector<TReadmeDemoStep> &out)
{
    const QStringList all = ShellWords(line);
    // Starts with one empty command so that last() is valid from the first word on.
    QList<QStringList> commands{{}};
    for (const QString &w : all) {
        if (w == QLatin1String(";") || w == QLatin1String("&&") || w == QLatin1String("||")) {
            commands << QStringList();
            continue;
        }
        commands.last() << w;
    }
    for (const QStringList &words : commands) {
        // Blank lines, comment lines and a trailing separator leave an empty command, which makes
        // no step.
        if (words.isEmpty())
            continue;
        TReadmeDemoStep step;
        step.Line = line;
        const QString &first = words[0];
        if (first == QLatin1String("build/bin/devsim")) {
            step.Kind = TReadmeDemoStep::StartDevsim;
            for (int i = 1; i < words.size(); ++i) {
                const QString &w = words[i];
                // Arguments end at the first redirection, pipe or &. From build/bin/devsim --port
                // 5 < in > log & only --port and 5 remain, as TDevSimProcess connects the streams
                // itself.
                if (w == QLatin1String("<") || w == QLatin1String("&") || w.startsWith(QLatin1Char('>')) ||
                    w == QLatin1String("|"))
                    break;
                step.Args << w;
            }
        } else if (first == QLatin1String("echo") && words.size() == 3 && words[2] == QLatin1String(">&3")) {
            // File descriptor 3 is how the README's shell reaches devsim's input, so the echoed
            // text is the command. Quotes have made it one word, hence the exact count of three.
            step.Kind = TReadmeDemoStep::Command;
            step.Text = words[1];
        } else if (first.startsWith(QLatin1String("build/bin/")) &&
                   first != QLatin1String("build/bin/quorvin-dbinit")) {
            step.Kind = TReadmeDemoStep::StartProgram;
            // The program name without its folder comes first, which is what RunToProgram
            // compares; its own arguments follow.
            step.Args << first.mid(int(qstrlen("build/bin/")));
            for (int i = 1; i < words.size() && words[i] != QLatin1String("&"); ++i)
                step.Args << words[i];
        } else {
            static const QRegularExpression setting(QStringLiteral("^([A-Za-z_]+)=(\\S+)$"));
            // Only an echo on a line that mentions Quorvin.ini is a setting: echo Port=5 >>
            // Quorvin.ini gives Port=5. Any other command keeps the kind a new step starts with.
            const bool toIni = words.join(QLatin1Char(' ')).contains(QLatin1String("Quorvin.ini"));
            for (const QString &w : words) {
                const auto m = setting.match(w);
                if (toIni && first == QLatin1String("echo") && m.hasMatch()) {
                    step.Kind = TReadmeDemoStep::Setting;
                    step.Text = w;
                }
            }
        }
        out.push_back(step);
    }
}

// The README's "## Demos" section cut at each "### " heading, up to the
// next "## " heading (a heading inside a code block is none): first the
// part before the first demo (its title empty), then each demo, the lines
// under its heading. Empty when the README cannot be read (`why` says so)
// or has no such section.
struct TDemoPart {
    QString Title;
    QStringList Lines;
};
QList<TDemoPart> DemoParts(const QString &readmePath, QString *why = nullptr)
{
    QFile f(readmePath);
    if (!f.open(QIODevice::ReadOnly)) {
        if (why)
            *why = QStringLiteral("cannot read %1").arg(readmePath);
        return {};
    }
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    const int at = int(lines.indexOf(QStringLiteral("## Demos")));
    if (at < 0) {
        if (why)
            *why = QStringLiteral("the README has no \"## Demos\" section");
        return {};
    }
    // The untitled first part exists from the start, so a successful result is never empty and
    // callers can take empty for failure.
    QList<TDemoPart> parts(1);
    bool inBlock = false;
    for (int i = at + 1; i < lines.size(); ++i) {
        const QString &line = lines[i];
        // The blank after the marks matters: "### " does not start with "## ", so a demo heading
        // does not end the section.
        if (!inBlock && line.startsWith(QLatin1String("## ")))
            break;
        if (!inBlock && line.startsWith(QLatin1String("### "))) {
            parts.append({line.mid(4).trimmed(), {}});
            continue;
        }
        // The fence lines are kept in the part, since ReadReadmeDemo needs them to find the shell
        // blocks.
        if (line.trimmed().startsWith(QLatin1String("```")))
            inBlock = !inBlock;
        parts.last().Lines << line;
    }
    return parts;
}

}  // namespace

QStringList ReadmeDemoTitles(const QString &readmePath)
{
    QStringList titles;
    // Drops the common part, which has no title. On an unreadable README the list is empty and mid
    // gives an empty list as well.
    for (const TDemoPart &part : DemoParts(readmePath).mid(1))
        titles << part.Title;
    return titles;
}

bool ReadReadmeDemo(const QString &readmePath, const QString &title, TReadmeDemo &demo, QString *error)
{
    QString why;
    const QList<TDemoPart> parts = DemoParts(readmePath, &why);
    if (parts.isEmpty()) {
        if (error)
            *error = why;
        return false;
    }
    demo = TReadmeDemo();
    demo.Title = title;
    // The common part before the first demo counts for every demo.
    bool inShell = false;
    for (const TDemoPart &part : parts) {
        // The common part is recognised by its address, not by its title, and goes in whatever
        // demo is asked for.
        if (&part != &parts.first() && part.Title != title)
            continue;
        for (const QString &line : part.Lines) {
            demo.Body += line + QLatin1Char('\n');
            if (line.trimmed().startsWith(QLatin1String("```"))) {
                // Any fence closes an open shell block, but only one marked sh opens one. For an
                // ini block both its fences leave inShell false, so its lines reach Body but not
                // Steps.
                inShell = !inShell && line.trimmed() == QLatin1String("```sh");
                continue;
            }
            if (inShell)
                Classify(line, demo.Steps);
        }
    }
    // A demo without devsim is refused here, before a run could reach commands that have no
    // process to go to.
    const bool found = std::any_of(demo.Steps.begin(), demo.Steps.end(), [](const TReadmeDemoStep &s) {
        return s.Kind == TReadmeDemoStep::StartDevsim;
    });
    if (!found) {
        if (error)
            *error = QStringLiteral("the demo \"%1\" starts no build/bin/devsim").arg(title);
        return false;
    }
    return true;
}

// ---- running a demo -----------------------------------------------------------------------

TReadmeDemoRun::TReadmeDemoRun(const QString &title, QString programFolder)
    : FProgramFolder(std::move(programFolder))
{
    // A constructor cannot return failure, so the reason is kept and every Run reports it. The
    // fallback text makes sure a failure never has an empty reason, which Run would take for
    // success.
    if (!ReadReadmeDemo(ReadmePath(), title, FDemo, &FReadError) && FReadError.isEmpty())
        FReadError = QStringLiteral("the demo \"%1\" cannot be read").arg(title);
}

TReadmeDemoRun::~TReadmeDemoRun() = default;

bool TReadmeDemoRun::RunStep(const TReadmeDemoStep &step)
{
    switch (step.Kind) {
    case TReadmeDemoStep::StartDevsim: {
        // Replacing the pointer destroys an earlier devsim first, which ends that process before
        // the new one starts.
        FDevsim = std::make_unique<TDevSimProcess>();
        QString why;
        if (!FDevsim->Start(step.Args, &why)) {
            FError = QStringLiteral("%1: %2").arg(step.Line, why);
            return false;
        }
        return true;
    }
    case TReadmeDemoStep::Command: {
        if (!FDevsim) {
            FError = QStringLiteral("%1: no devsim started before").arg(step.Line);
            return false;
        }
        const QString answer = FDevsim->Command(step.Text, 60000);
        // Recorded before it is checked, so a refused command's answer is among the answers too.
        FAnswers << answer;
        if (!answer.startsWith(QLatin1String("ok"))) {
            FError = QStringLiteral("%1 answered \"%2\"; devsim said: %3")
                         .arg(step.Line, answer, FDevsim->ErrorOutput());
            return false;
        }
        return true;
    }
    case TReadmeDemoStep::Setting: {
        // Name=Value in the program folder's Quorvin.ini, replacing the line of that name.
        const QString name = step.Text.section(QLatin1Char('='), 0, 0);
        QFile f(FProgramFolder + QStringLiteral("/Quorvin.ini"));
        QStringList lines;
        // A missing file is no error: the setting then becomes its only line. With A=1 and B=2 in
        // the file, the step A=3 leaves B=2 followed by A=3.
        if (f.open(QIODevice::ReadOnly)) {
            for (const QString &l :
                 QString::fromUtf8(f.readAll())
                     .split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts))
                if (!l.startsWith(name + QLatin1Char('=')))
                    lines << l;
            f.close();
        }
        lines << step.Text;
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            f.write((lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8()) < 0) {
            FError = QStringLiteral("%1: cannot write %2").arg(step.Line, f.fileName());
            return false;
        }
        return true;
    }
    // Programs are not started here; the test does that itself, usually after RunToProgram has
    // stopped at the step.
    case TReadmeDemoStep::StartProgram:
    case TReadmeDemoStep::Other:
        return true;
    }
    return true;
}

bool TReadmeDemoRun::Run(const std::function<bool(const TReadmeDemoStep &)> &last, const QString &what,
                         bool including)
{
    // Clears the error of an earlier call, but a demo that could not be read fails each time.
    FError = FReadError;
    if (!FError.isEmpty())
        return false;
    // FNext is a member, so the next call goes on where this one stopped. A failed step is not
    // passed over: FNext still points to it.
    for (; FNext < FDemo.Steps.size(); ++FNext) {
        const TReadmeDemoStep &step = FDemo.Steps[FNext];
        // An empty function may not be called, and here it means there is no stopping point.
        const bool isLast = last && last(step);
        if (isLast && !including) {
            ++FNext;  // the test does this one itself
            return true;
        }
        if (!RunStep(step))
            return false;
        if (isLast) {
            ++FNext;
            return true;
        }
    }
    // By now all remaining steps have been carried out, so a stopping point that does not exist is
    // noticed only at the end of the demo.
    if (last) {
        FError = QStringLiteral("the demo \"%1\" has no %2 where the test expects it").arg(FDemo.Title, what);
        return false;
    }
    return true;
}

bool TReadmeDemoRun::RunToProgram(const QString &program)
{
    // Stops short of the matching step but counts it as done, so the next run continues behind it.
    return Run(
        [&program](const TReadmeDemoStep &s) {
            return s.Kind == TReadmeDemoStep::StartProgram && !s.Args.isEmpty() && s.Args[0] == program;
        },
        QStringLiteral("start of build/bin/%1").arg(program), false);
}

bool TReadmeDemoRun::RunToCommand(const QString &prefix)
{
    // Unlike RunToProgram this carries out the matching command too, so its answer is available
    // when the call returns.
    return Run(
        [&prefix](const TReadmeDemoStep &s) {
            return s.Kind == TReadmeDemoStep::Command && s.Text.startsWith(prefix);
        },
        QStringLiteral("command \"%1...\"").arg(prefix), true);
}

bool TReadmeDemoRun::RunRest()
{
    return Run({}, QString(), true);
}
