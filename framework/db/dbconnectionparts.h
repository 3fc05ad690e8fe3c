#pragma once
// What the parts of the connection share among themselves (not for use
// outside the data layer).

#include "dblog.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

struct sqlite3;

// ---- Writers of one SQLite file --------------------------------------------

// SQLite's own busy handler sleeps ever longer between its looks at the
// write lock (up to 100 ms), so a writer committing short transactions back
// to back takes the lock again in the moment between two of them, and the
// waiter can miss every such gap for seconds. Waiters here look every
// fraction of a millisecond, and say that they wait with a shared lock on a
// side file "<database>-writers" (open-file-description locks, so two
// connections of one process see each other as two programs do); a writer
// about to take the write lock first gives way while someone waits, for at
// most kGiveWayMs. Back-to-back writers then take turns.
struct TSQLiteWriterQueue {
    static constexpr qint64 kGiveWayMs = 100;
    int Fd = -1;
    bool Waiting = false;
    qint64 TimeoutMs = 0;  // 0: no limit
    QElapsedTimer Since;   // of the current wait

    explicit TSQLiteWriterQueue(const QString &dbFile)
    {
        const QByteArray path = QFile::encodeName(dbFile + QStringLiteral("-writers"));
        // Its owner's alone, as the database beside it is (one an earlier
        // version left readable is made so too), whatever the umask.
        Fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (Fd >= 0) {
            struct stat st {};
            if (::fstat(Fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 0777) != 0600)
                (void)::fchmod(Fd, 0600);
        } else {
            Fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        }
        if (Fd < 0)
            qCWarning(lcDb) << "no writers' file beside" << dbFile << "- writers do not take turns";
    }
    ~TSQLiteWriterQueue()
    {
        if (Fd >= 0)
            ::close(Fd);
    }
    TSQLiteWriterQueue(const TSQLiteWriterQueue &) = delete;
    TSQLiteWriterQueue &operator=(const TSQLiteWriterQueue &) = delete;

    static flock WaitByte(short type)
    {
        flock fl{};
        fl.l_type = type;
        fl.l_whence = SEEK_SET;
        fl.l_start = 0;
        fl.l_len = 1;
        return fl;
    }
    void SetWaiting(bool on)
    {
        if (Waiting == on)
            return;
        Waiting = on;
        if (Fd < 0)
            return;
        flock fl = WaitByte(on ? F_RDLCK : F_UNLCK);
        ::fcntl(Fd, F_OFD_SETLK, &fl);
    }
    bool OthersWaiting() const
    {
        if (Fd < 0)
            return false;
        flock fl = WaitByte(F_WRLCK);
        return ::fcntl(Fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
    }
    void GiveWay() const
    {
        if (!OthersWaiting())
            return;
        // Never longer than the wait for the lock itself.
        const qint64 limit = TimeoutMs > 0 ? qMin(kGiveWayMs, TimeoutMs) : kGiveWayMs;
        QElapsedTimer t;
        t.start();
        while (OthersWaiting() && t.elapsed() < limit)
            ::usleep(100);
    }
    static int Busy(void *self, int count)
    {
        auto *q = static_cast<TSQLiteWriterQueue *>(self);
        if (count == 0) {
            q->Since.start();
            q->SetWaiting(true);
        }
        if (q->TimeoutMs > 0 && q->Since.elapsed() >= q->TimeoutMs) {
            q->SetWaiting(false);
            return 0;  // the statement fails with SQLITE_BUSY
        }
        ::usleep(count < 100 ? 200 : 1000);
        return 1;
    }
};

// ---- Stored times (dbstoredtime.cpp) ----------------------------------------

// A date and time in the forms the suite writes ("yyyy-MM-dd", " " or "T",
// "HH:mm[:ss[.zzz]]", after a date also a fraction of one or two digits; a
// bare time on the zero date), as local time read digit by digit; invalid
// for any other text, and on a day with a daylight-saving change, which is
// left to Qt's parsers.
QDateTime ParseFixedForm(QStringView text);
QDateTime ParseFixedForm(QLatin1StringView text);
// Exactly "yyyy-MM-dd".
bool FixedDate(QLatin1StringView text, QDate &date);

// The sqlite3 handle under a Qt connection (null for another driver).
sqlite3 *SQLiteHandle(const QSqlDatabase &db);

// ---- Failure classification ------------------------------------------------

// The driver's own text of an error, else Qt's.
QString DriverText(const QSqlError &e);
// The first word of a statement, upper case.
QString Verb(const QString &sql);
