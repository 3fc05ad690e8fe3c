/*
 * Checks the debug log through real files: the fixture points XDG_STATE_HOME at a temporary
 * folder, a TDebugLog gets a file name and writes, and the test then reads the files back from
 * disk. A log without a file name is off, so SetLogFile comes before the writes whose result is
 * checked. Covered are the file's place and mode, the form of a line, the replacing of an old
 * file, the move aside at the size cap, failing folders and several threads. The trace texts at
 * the end are checked as plain strings, without a file.
 */
#include "logunit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <thread>
#include <vector>

namespace {

// Twelve characters of time and two blanks make a prefix of 14; the tests below cut it off with
// mid(14) and count it in their line sizes.
const QRegularExpression kStamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d  "));

// Each test gets its own state folder.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so nothing is written without a
        // folder to hold it.
        ASSERT_TRUE(tmp.isValid());
        // The environment belongs to the whole process, so the old value is kept for TearDown to
        // put back.
        saved = qgetenv("XDG_STATE_HOME");
        qputenv("XDG_STATE_HOME", tmp.path().toLocal8Bit());
    }
    void TearDown() override
    {
        // A null value means the variable was not set: it is removed again, as setting it to an
        // empty text would not be the same state.
        if (saved.isNull())
            qunsetenv("XDG_STATE_HOME");
        else
            qputenv("XDG_STATE_HOME", saved);
    }
    // The path the log is expected to use. Nothing is created here, so a test can check that the
    // folder does not exist.
    QString Dir() const { return tmp.path() + QStringLiteral("/quorvin"); }
    // Reads the file as raw bytes, without the text mode that would hide the "\r\n" line ends. A
    // file that cannot be opened gives an empty list, which the callers notice by the line count.
    static QStringList Lines(const QString &path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QString all = QString::fromUtf8(f.readAll());
        EXPECT_TRUE(all.isEmpty() || all.endsWith(QLatin1String("\r\n")));
        QStringList lines = all.split(QStringLiteral("\r\n"));
        // After the last line end split leaves one empty part, so "a\r\nb\r\n" gives three parts
        // for two lines. An empty file gives one empty part and so no lines.
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

    // Deletes the folder with its files when the fixture object goes, which is after TearDown.
    QTemporaryDir tmp;
    QByteArray saved;
};

TEST_F(LogTest, OffWritesNothing)
{
    TDebugLog log;
    log.WriteLog(QStringLiteral("dropped"));
    EXPECT_FALSE(log.IsOn());
    EXPECT_FALSE(QDir(Dir()).exists());
    // The program's own log stays off in this test program as well.
    WriteLog(QStringLiteral("dropped"));
    TraceDatagram(true, QStringLiteral("127.0.0.2"), QByteArray("\x01", 1));
    EXPECT_FALSE(IsLogOn());
    EXPECT_FALSE(QDir(Dir()).exists());
}

// Just the last part of a name counts, with '/' and '\' both taken as separators and a drive
// prefix cut off, so a name cannot lead out of the state folder. When no usable name is left, as
// with "..", quorvin.log is used.
TEST_F(LogTest, NamesGoToThePrivateStateFolder)
{
    EXPECT_EQ(LogFilePathFor(QStringLiteral("Keyloft.txt")), Dir() + "/Keyloft.txt");
    EXPECT_EQ(LogFilePathFor(QStringLiteral("C:\\Quorvin.log")), Dir() + "/Quorvin.log");
    EXPECT_EQ(LogFilePathFor(QStringLiteral("C:Quorvin.log")), Dir() + "/Quorvin.log");
    EXPECT_EQ(LogFilePathFor(QStringLiteral("/etc/passwd")), Dir() + "/passwd");
    EXPECT_EQ(LogFilePathFor(QStringLiteral("..\\..\\x.log")), Dir() + "/x.log");
    EXPECT_EQ(LogFilePathFor(QStringLiteral("..")), Dir() + "/quorvin.log");

    TDebugLog log;
    log.SetLogFile(QStringLiteral("C:\\Quorvin.log"));
    log.WriteLog(QStringLiteral("hello"));
    const QString path = Dir() + "/Quorvin.log";
    EXPECT_EQ(log.FilePath(), path);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask drops the file type bits that st_mode holds as well.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(Dir()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(LogTest, LineFormatAndEmptyText)
{
    TDebugLog log;
    log.SetLogFile(QStringLiteral("Keyloft.txt"));
    // An empty text is still an entry: it gives a line with the stamp alone.
    log.WriteLog(QString());
    log.WriteLog(QStringLiteral("UDP S:127.0.0.2 A1"));
    const QStringList lines = Lines(Dir() + "/Keyloft.txt");
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(kStamp.match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_EQ(lines[0].size(), 14);  // the stamp and the two blanks
    EXPECT_TRUE(kStamp.match(lines[1]).hasMatch());
    EXPECT_EQ(lines[1].mid(14), QStringLiteral("UDP S:127.0.0.2 A1"));
}

TEST_F(LogTest, FirstEntryOfARunReplacesTheOldFile)
{
    {
        // The block ends this log's life before the next one starts, as between two runs of a
        // program. The new object's first write drops "old run"; its second one appends.
        TDebugLog previous;
        previous.SetLogFile(QStringLiteral("Quorvin.log"));
        previous.WriteLog(QStringLiteral("old run"));
    }
    TDebugLog log;
    log.SetLogFile(QStringLiteral("Quorvin.log"));
    log.WriteLog(QStringLiteral("one"));
    log.WriteLog(QStringLiteral("two"));
    const QStringList lines = Lines(Dir() + "/Quorvin.log");
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith(QLatin1String("  one")));
    EXPECT_TRUE(lines[1].endsWith(QLatin1String("  two")));
}

// Past the cap the file moves aside and the older ones one place on: the
// last kOlderFiles files full of lines stay, in order, and the oldest go.
TEST_F(LogTest, SizeCapKeepsSeveralOlderFilesWithinTheTotal)
{
    TDebugLog log;
    log.SetMaxSize(200);
    log.SetLogFile(QStringLiteral("cap.log"));
    // A line is 14 + 50 + 2 = 66 bytes, so three make 198 and a fourth would pass 200. One line
    // more than all files can hold forces the move that drops the oldest three.
    constexpr int kLines = 3 * (TDebugLog::kOlderFiles + 1) + 1;  // 3 lines of 66 bytes a file
    for (int i = 0; i < kLines; ++i)
        log.WriteLog(QStringLiteral("%1").arg(i, 50, 10, QLatin1Char('0')));
    const QString path = Dir() + "/cap.log";
    QStringList kept;
    // The highest number is the oldest file, so counting down collects the lines in the order they
    // were written; 0 stands for the current file, which has no suffix.
    for (int n = TDebugLog::kOlderFiles; n >= 0; --n) {
        const QString file = n == 0 ? path : QStringLiteral("%1.%2").arg(path).arg(n);
        EXPECT_LE(QFileInfo(file).size(), 200) << file.toStdString();
        kept << Lines(file);
    }
    // The first file's three lines went; every later line is there, in order.
    ASSERT_EQ(kept.size(), kLines - 3);
    for (int i = 0; i < kept.size(); ++i)
        EXPECT_TRUE(kept[i].endsWith(QStringLiteral("%1").arg(i + 3, 50, 10, QLatin1Char('0'))))
            << kept[i].toStdString();
    // The last line did not fit and opened a new current file, where it stands alone.
    EXPECT_EQ(Lines(path).size(), 1);
    EXPECT_EQ(QDir(Dir()).entryList(QDir::Files).size(), TDebugLog::kOlderFiles + 1);
    EXPECT_EQ(TDebugLog::kMaxTotalSize, (TDebugLog::kOlderFiles + 1) * TDebugLog::kDefaultMaxSize);
}

TEST_F(LogTest, UnwritableFolderNeverThrows)
{
    // The state folder path runs through a plain file: nothing can be created.
    QFile blocker(tmp.path() + "/quorvin");
    // A plain file where the folder should be stops even root, which a folder without write
    // permission would not.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TDebugLog log;
    log.SetLogFile(QStringLiteral("x.log"));
    EXPECT_NO_THROW(log.WriteLog(QStringLiteral("lost")));
    EXPECT_NO_THROW(log.WriteLog(QStringLiteral("lost again")));  // lock was released
    // A failed write does not turn the log off.
    EXPECT_TRUE(log.IsOn());
}

TEST_F(LogTest, TwoThreadsWriteWholeLines)
{
    TDebugLog log;
    log.SetLogFile(QStringLiteral("threads.log"));
    // The lines take 2 * 2000 * 316 = 1,264,000 bytes and just the current file is read back, so
    // the default size cap must stay above that for the count below to hold.
    constexpr int kLines = 2000;
    const QString a = QStringLiteral("A").repeated(300);
    const QString b = QStringLiteral("B").repeated(300);
    auto writer = [&log](const QString &text) {
        for (int i = 0; i < kLines; ++i)
            log.WriteLog(text);
    };
    std::thread t1(writer, a);
    std::thread t2(writer, b);
    // Both threads hold a reference to log, so they must end before it is read back and destroyed.
    t1.join();
    t2.join();

    const QStringList lines = Lines(Dir() + "/threads.log");
    ASSERT_EQ(lines.size(), 2 * kLines);
    int na = 0, nb = 0;
    for (const QString &line : lines) {
        ASSERT_TRUE(kStamp.match(line).hasMatch()) << line.left(40).toStdString();
        const QString body = line.mid(14);
        if (body == a)
            ++na;
        else if (body == b)
            ++nb;
        else
            FAIL() << "mixed line: " << body.left(40).toStdString();
    }
    EXPECT_EQ(na, kLines);
    EXPECT_EQ(nb, kLines);
}

TEST_F(LogTest, RotationUnderSeveralThreadsKeepsTheCapAndWholeLines)
{
    // The size count and the move aside are shared by every writer: without
    // the one lock the count drifts and the files outgrow the cap, or a
    // line lands in a file already moved aside or closed.
    TDebugLog log;
    constexpr qint64 kCap = 1000;
    log.SetMaxSize(kCap);
    log.SetLogFile(QStringLiteral("rot.log"));
    // 12000 lines at ten a file, as 10 * 96 = 960 fits the cap of 1000 and 1056 does not. The
    // total divides evenly, so the current file ends up full as well.
    constexpr int kThreads = 4, kLines = 3000;
    std::vector<std::thread> threads;
    // t is captured by value, since the loop goes on changing it while the threads start.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&log, t] {
            const QString text = QString(QLatin1Char(char('A' + t))).repeated(80);
            for (int i = 0; i < kLines; ++i)
                log.WriteLog(text);
        });
    for (auto &th : threads)
        th.join();
    // Also compared with the folder listing at the end, which is sorted by name; the order built
    // here agrees with it while the suffixes have one digit.
    QStringList files{"rot.log"};
    for (int n = 1; n <= TDebugLog::kOlderFiles; ++n)
        files << QStringLiteral("rot.log.%1").arg(n);
    for (const QString &name : files) {
        const QString file = Dir() + '/' + name;
        EXPECT_LE(QFileInfo(file).size(), kCap) << file.toStdString();
        const QStringList lines = Lines(file);
        EXPECT_EQ(lines.size(), 10) << file.toStdString();  // 96 bytes a line
        for (const QString &line : lines) {
            ASSERT_TRUE(kStamp.match(line).hasMatch()) << line.left(40).toStdString();
            ASSERT_EQ(line.size(), 14 + 80) << line.left(40).toStdString();
        }
    }
    // Nothing else was left in the folder.
    EXPECT_EQ(QDir(Dir()).entryList(QDir::Files), files);
}

TEST(TraceText, DatagramForms)
{
    // The length is given because the second byte is zero and would end a plain C string.
    const QByteArray bytes("\xA1\x00\x0f\xff", 4);
    EXPECT_EQ(DatagramTraceText(true, QStringLiteral("127.0.0.2"), bytes),
              QStringLiteral("UDP S:127.0.0.2 A1000FFF"));
    EXPECT_EQ(DatagramTraceText(false, QStringLiteral("127.0.0.3"), bytes),
              QStringLiteral("UDP R:127.0.0.3 A1000FFF"));
    EXPECT_EQ(DatagramTraceText(false, QStringLiteral("127.0.0.3"), QByteArray()),
              QStringLiteral("UDP R:127.0.0.3 "));
    // The code is written in hex, filled up to ten digits: 10054 is 0x2746. A negative code
    // appears as its 32-bit pattern, so -1 has eight Fs behind two zeros.
    EXPECT_EQ(SocketErrorTraceText(10054), QStringLiteral("Socket Error0000002746"));
    EXPECT_EQ(SocketErrorTraceText(111), QStringLiteral("Socket Error000000006F"));
    EXPECT_EQ(SocketErrorTraceText(-1), QStringLiteral("Socket Error00FFFFFFFF"));
}

}  // namespace
