/*
 * Decides for each dropped or refused datagram whether it gets a log line or is only counted. Drop
 * keeps one entry per sender in FSenders and opens a new second at the first event after the old
 * one has run out; Forget and Flush turn leftover counts into lines. Drop and Flush take FLock,
 * while Forget runs inside Drop with the lock already held and must not take it again, as
 * std::mutex is not recursive.
 */
#include "droptrace.h"

#include "utils.h"

#include <utility>

namespace {
// The key and the name of the senders beyond the ones told apart.
const QString kOthers = QStringLiteral("(other senders)");
}  // namespace

TDropTrace::TDropTrace(int lines, QString counted)
    : FLines(qMax(lines, 1)),
      FCounted(counted.isEmpty() ? QStringLiteral("UDP R:%1 dropped %2 more datagrams after the last line")
                                 : std::move(counted))
{}

TDropTrace::TLine TDropTrace::Drop(const QString &fromIP, QStringList &due)
{
    std::lock_guard lock(FLock);
    auto it = FSenders.find(fromIP);
    if (it == FSenders.end()) {
        // A look through every sender once a second at most: a flood from
        // ever new addresses must not cost one for each datagram.
        if (FSenders.size() >= kMaxSenders && (!FHaveForgot || GetTickDiff(FForgot) >= kIntervalMs))
            Forget(due);
        if (FSenders.size() < kMaxSenders) {
            // A new sender's first event is traced at once, so its entry starts with one line used
            // and nothing counted.
            FSenders.insert(fromIP, {GetTickCount32(), 1, 0});
            return {1, fromIP};
        }
        it = FSenders.find(kOthers);
        // Dating the entry a full interval back makes the code below treat its second as over, so
        // the first shared event is traced. This entry may come on top of kMaxSenders.
        if (it == FSenders.end())
            it = FSenders.insert(kOthers, {GetTickCount32() - kIntervalMs, 0, 0});
    }
    TSender &s = it.value();
    if (GetTickDiff(s.Traced) < kIntervalMs) {
        if (s.Lines < FLines) {
            ++s.Lines;
            return {1, it.key()};
        }
        // The empty result has Count 0, which tells the caller to write no line.
        ++s.Counted;
        return {};
    }
    // The current event is included: 300 counted ones make this line stand for 301.
    const qint64 count = s.Counted + 1;
    s.Traced = GetTickCount32();
    s.Lines = 1;
    s.Counted = 0;
    return {count, it.key()};
}

void TDropTrace::Forget(QStringList &due)
{
    FForgot = GetTickCount32();
    FHaveForgot = true;
    for (auto it = FSenders.begin(); it != FSenders.end();) {
        // The shared entry is kept even when quiet; its count waits for its next traced event or
        // for Flush.
        if (it.key() != kOthers && GetTickDiff(it->Traced) >= kIntervalMs) {
            // The count would be lost with the entry, so it is handed to the caller as a line
            // first.
            if (it->Counted > 0)
                due << CountedText(it.key(), it->Counted);
            it = FSenders.erase(it);
        } else {
            ++it;
        }
    }
}

QStringList TDropTrace::Flush()
{
    std::lock_guard lock(FLock);
    QStringList lines;
    for (auto it = FSenders.cbegin(); it != FSenders.cend(); ++it)
        if (it->Counted > 0)
            lines << CountedText(it.key(), it->Counted);
    // Clearing the entries also means that each sender's next event is traced at once.
    FSenders.clear();
    return lines;
}

QString TDropTrace::LineText(const QString &fromIP, const QString &why, qint64 count)
{
    return WithCount(QStringLiteral("UDP R:%1 dropped: %2").arg(fromIP, why), count);
}

QString TDropTrace::WithCount(const QString &line, qint64 count)
{
    if (count <= 1)
        return line;
    return line + QStringLiteral(" (%1 datagrams since the last line)").arg(count);
}

QString TDropTrace::CountedText(const QString &fromIP, qint64 count) const
{
    return QString(FCounted).arg(fromIP).arg(count);
}
