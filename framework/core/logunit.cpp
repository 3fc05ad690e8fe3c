/*
 * Appends time-stamped lines to one private, size-capped trace file and builds the trace texts for
 * datagrams and socket errors. WriteLog checks an atomic flag without locking, formats the line,
 * then takes the lock while Impl opens, rotates and writes. Path, descriptor and sizes are shared
 * under that lock. Entries are dropped until SetLogFile has run. The free functions forward to one
 * process-wide object.
 */
#include "logunit.h"

#include "corelog.h"
#include "privatefile.h"

#include "utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTime>

#include <atomic>
#include <cstdio>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The methods take no lock themselves: SetLogFile and WriteLog hold it around their calls, and it
// is not recursive.
struct TDebugLog::Impl {
    std::mutex lock;
    std::atomic<bool> on{false};
    QString path;
    int fd = -1;
    bool startedThisRun = false;  // the previous run's file has been replaced
    qint64 size = 0;
    qint64 maxSize = kDefaultMaxSize;

    void Close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    // State changes only on success, so a failed first open leaves startedThisRun false and the
    // next entry still truncates.
    bool Open(bool truncate)
    {
        if (path.isEmpty() || !MakePrivateFolder(QFileInfo(path).absolutePath()))
            return false;
        const QByteArray name = QFile::encodeName(path);
        // O_NOFOLLOW makes the open fail if the file name itself is a symbolic link.
        int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY;
        if (truncate)
            flags |= O_TRUNC;
        const int f = ::open(name.constData(), flags, 0600);
        if (f < 0)
            return false;
        struct stat st {};
        if (::fstat(f, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(f);
            return false;
        }
        // The mode passed to open counts only for a newly created file; an existing one keeps its
        // old permissions until changed here.
        if ((st.st_mode & 0777) != 0600)
            (void)::fchmod(f, 0600);
        fd = f;
        // Zero after truncation; on a reopen for appending, the existing length counts towards the
        // cap.
        size = st.st_size;
        startedThisRun = true;
        return true;
    }

    // Renames run from the highest number down so none overwrites a file not yet moved: with four
    // older files, .3 goes to .4, .2 to .3, .1 to .2, then the current file to .1. Gaps in the
    // series merely make a rename fail.
    void Rotate()
    {
        Close();
        const QByteArray name = QFile::encodeName(path);
        auto older = [&name](int n) { return name + '.' + QByteArray::number(n); };
        // Each older file one place on; the oldest is replaced by the one before it.
        for (int n = kOlderFiles - 1; n >= 1; --n)
            (void)::rename(older(n).constData(), older(n + 1).constData());
        (void)::rename(name.constData(), older(1).constData());
        Open(true);
    }

    void Write(const QByteArray &line)
    {
        if (fd < 0 && !Open(!startedThisRun))
            return;  // retried at the next entry
        // With a cap of 100 and 90 bytes used, a 10-byte line still fits and an 11-byte line
        // rotates first. An empty file takes a line of any length, since rotating could not make
        // it fit.
        if (size > 0 && size + line.size() > maxSize) {
            Rotate();
            if (fd < 0)
                return;
        }
        if (WriteAll(fd, line)) {
            size += line.size();
        } else {
            // A partly written line is not in size; reopening reads the true length again.
            Close();  // a new descriptor at the next entry
        }
    }
};

TDebugLog::TDebugLog() : d(std::make_unique<Impl>()) {}

TDebugLog::~TDebugLog()
{
    d->Close();
}

void TDebugLog::SetLogFile(const QString &fileName)
{
    std::lock_guard<std::mutex> g(d->lock);
    const QString path = LogFilePathFor(fileName);
    // Naming the same file again keeps the descriptor, so this run's lines are not truncated.
    if (path != d->path) {
        d->Close();
        d->path = path;
        d->startedThisRun = false;
    }
    d->on.store(true, std::memory_order_release);
}

void TDebugLog::WriteLog(const QString &text)
{
    if (!d->on.load(std::memory_order_acquire))
        return;
    try {
        // Built before locking to keep the lock short, so neighbouring lines may carry slightly
        // out-of-order times.
        const QByteArray line = (LogLineText(text) + QLatin1String("\r\n")).toUtf8();
        std::lock_guard<std::mutex> g(d->lock);
        d->Write(line);
    } catch (...) {
        // A trace must never end the action or thread that wrote it.
        qCWarning(lcCore) << "debug log: a line could not be written";
    }
}

bool TDebugLog::IsOn() const
{
    return d->on.load(std::memory_order_acquire);
}

QString TDebugLog::FilePath() const
{
    std::lock_guard<std::mutex> g(d->lock);
    return d->path;
}

void TDebugLog::SetMaxSize(qint64 bytes)
{
    std::lock_guard<std::mutex> g(d->lock);
    d->maxSize = bytes > 0 ? bytes : kDefaultMaxSize;
}

TDebugLog &DebugLog()
{
    // Never destroyed: receive threads may still trace while the program
    // tears its globals down; every line is already on disk.
    static TDebugLog *log = new TDebugLog;
    return *log;
}

void SetLogFile(const QString &fileName)
{
    DebugLog().SetLogFile(fileName);
}

void WriteLog(const QString &text)
{
    DebugLog().WriteLog(text);
}

bool IsLogOn()
{
    return DebugLog().IsOn();
}

QString LogFilePathFor(const QString &fileName)
{
    QString base = fileName;
    // A missing separator gives -1, so a plain name is kept whole from index 0; "C:\trace.log"
    // cuts at 2 and leaves "trace.log".
    const qsizetype cut = qMax(qMax(base.lastIndexOf(QLatin1Char('/')), base.lastIndexOf(QLatin1Char('\\'))),
                               base.lastIndexOf(QLatin1Char(':')));
    base = base.mid(cut + 1).trimmed();
    if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String(".."))
        base = QStringLiteral("quorvin.log");

    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QLatin1String("/.local/state");
    return QDir::cleanPath(state + QLatin1String("/quorvin/") + base);
}

QString LogLineText(const QString &text)
{
    const QTime t = QTime::currentTime();
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d:%03d", t.hour(), t.minute(), t.second(), t.msec());
    return QLatin1String(stamp) + QLatin1String("  ") + text;
}

static std::atomic<TDatagramTraceFilter> g_traceFilter{nullptr};

void SetDatagramTraceFilter(TDatagramTraceFilter filter)
{
    g_traceFilter.store(filter);
}

QString DatagramHexText(const QByteArray &bytes)
{
    const TDatagramTraceFilter filter = g_traceFilter.load();
    return QString::fromLatin1(BytesToHex(filter ? filter(bytes) : bytes));
}

QString DatagramTraceText(bool sent, const QString &peer, const QByteArray &bytes)
{
    return (sent ? QLatin1String("UDP S:") : QLatin1String("UDP R:")) + peer + QLatin1Char(' ') +
           DatagramHexText(bytes);
}

QString SocketErrorTraceText(int errorCode)
{
    // The unsigned cast keeps negative codes at 32 bits: -1 becomes 00FFFFFFFF, and 111 becomes
    // 000000006F.
    return QLatin1String("Socket Error") +
           QStringLiteral("%1").arg(uint32_t(errorCode), 10, 16, QLatin1Char('0')).toUpper();
}

void TraceDatagram(bool sent, const QString &peer, const QByteArray &bytes)
{
    if (IsLogOn())
        WriteLog(DatagramTraceText(sent, peer, bytes));
}

void TraceSocketError(int errorCode)
{
    if (IsLogOn())
        WriteLog(SocketErrorTraceText(errorCode));
}
