#pragma once
// Process-wide trace file for field diagnosis. Off until SetLogFile switches
// it on; every entry is then one line "hh:nn:ss:zzz  text", appended and
// flushed at once. Entries come from the GUI thread and the receive threads;
// one lock keeps lines whole and in lock order.
//
// The file is the user's own: whatever folder the caller names (program logs
// used to live in the root of drive C:), only the base name is kept and the
// file goes to $XDG_STATE_HOME/quorvin/ (default ~/.local/state/quorvin/),
// mode 0600. The first entry of a run replaces the previous run's file; past
// the size cap the file moves to "<name>.1" (an older "<name>.1" to
// "<name>.2" and so on, up to kOlderFiles, the oldest going) and a new one
// starts: the lines of the minutes before a flood of traces stay in the
// older files, and all of them together never take more than
// kMaxTotalSize.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

class TDebugLog {
public:
    // Each file's cap, and how many files full of earlier lines are kept.
    static constexpr qint64 kDefaultMaxSize = 8 * 1024 * 1024;
    static constexpr int kOlderFiles = 4;
    static constexpr qint64 kMaxTotalSize = kDefaultMaxSize * (kOlderFiles + 1);

    TDebugLog();
    ~TDebugLog();
    TDebugLog(const TDebugLog &) = delete;
    TDebugLog &operator=(const TDebugLog &) = delete;

    // Sets the file and switches the log on; it stays on.
    void SetLogFile(const QString &fileName);
    // Records one line when on; never throws, whatever the file does.
    void WriteLog(const QString &text);
    bool IsOn() const;
    // The file in use (empty while off).
    QString FilePath() const;
    // Each file's cap (tests).
    void SetMaxSize(qint64 bytes);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The program's log.
TDebugLog &DebugLog();
void SetLogFile(const QString &fileName);
void WriteLog(const QString &text);
bool IsLogOn();

// Where a log named fileName is kept: the base name of fileName (after "\"
// or "/") in the per-user state folder.
QString LogFilePathFor(const QString &fileName);

// One entry line without its line end: the local time as hh:nn:ss:zzz, two
// blanks, the text.
QString LogLineText(const QString &text);

// Trace texts of the device transport: "UDP S:" (sent) or "UDP R:"
// (received), the peer's dotted address, a blank and the bytes as upper-case
// hexadecimal; a failed send is "Socket Error" with the error code as 10
// upper-case hexadecimal digits.
QString DatagramTraceText(bool sent, const QString &peer, const QByteArray &bytes);
// The bytes as that trace shows them (through the filter below).
QString DatagramHexText(const QByteArray &bytes);
// A filter applied to a datagram's bytes before they are traced, so that the
// module owning a payload can mask its secrets; none by default.
using TDatagramTraceFilter = QByteArray (*)(const QByteArray &bytes);
void SetDatagramTraceFilter(TDatagramTraceFilter filter);
QString SocketErrorTraceText(int errorCode);
// Writes the datagram trace to the program's log; the hexadecimal text is
// only built while the log is on.
void TraceDatagram(bool sent, const QString &peer, const QByteArray &bytes);
void TraceSocketError(int errorCode);
