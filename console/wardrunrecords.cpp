/*
 * Carries the console's records to and from data set rows and journal JSON, and converts the texts
 * they use. Each Columns overload lists a record's column names with pointers to its fields;
 * ReadColumns, WriteColumns, ToJson and FromJson walk that list and choose the conversion by the
 * pointer's type. The record methods at the end only pass their own list to these helpers. Loading
 * and saving work on the data set's current row, and nothing here moves to a row or posts it.
 */
#include "wardrunrecords.h"

#include "console_strings.h"
#include "dbdataset.h"
#include "utils.h"

#include <QJsonValue>

#include <variant>
#include <vector>

namespace {

// An address held as hexadecimal text; written in upper case.
struct THexText {
    // A type of its own around the pointer, because the variant tells fields apart by type alone:
    // a plain QString pointer would be written without the trimming and upper-casing.
    QString *Text;
};
using TBound = std::variant<QString *, QDateTime *, bool *, int *, TCallDir *, ByteString *, THexText>;

// One column of a record's row and the field of the record it maps to.
struct TColumn {
    // Also the key in the journal's JSON, so renaming a column here makes older journal entries
    // read as if the value were absent.
    const char *Name;
    // Points into the record the list was built from, so the list must not outlive that record.
    TBound Field;
};

// Every mapped column from the current row; a null value reads as empty,
// 0 or false, a column the data set lacks throws.
void ReadColumns(const TMyADODataSet &ds, const std::vector<TColumn> &columns)
{
    for (const TColumn &c : columns) {
        // A missing column throws in the middle of the loop; the fields of the columns before it
        // have been overwritten by then.
        const TField *f = ds.FieldByName(QLatin1String(c.Name));
        const bool has = !f->IsNull();
        const QString text = has ? f->AsString() : QString();
        std::visit(
            [&](auto &&target) {
                using T = std::decay_t<decltype(target)>;
                // The lambda is instantiated once for each pointer type, and if constexpr drops
                // the branches that would not compile for it. A new type in TBound needs a branch
                // in all four visitors, or it falls into the last one, which expects THexText.
                if constexpr (std::is_same_v<T, QString *>)
                    *target = text;
                else if constexpr (std::is_same_v<T, QDateTime *>)
                    *target = has ? f->AsDateTime() : QDateTime();
                else if constexpr (std::is_same_v<T, bool *>)
                    *target = has && f->AsBoolean();
                else if constexpr (std::is_same_v<T, int *>)
                    *target = has ? int(f->AsInteger()) : 0;
                else if constexpr (std::is_same_v<T, TCallDir *>)
                    *target = CallDirFromText(text);
                else if constexpr (std::is_same_v<T, ByteString *>)
                    *target = DevAddrFromHex(text);
                else
                    *target.Text = text;
            },
            c.Field);
    }
}

// Every mapped column into the current row (the field classes store an
// empty text as NULL).
void WriteColumns(TMyADODataSet &ds, const std::vector<TColumn> &columns)
{
    for (const TColumn &c : columns) {
        TField *f = ds.FieldByName(QLatin1String(c.Name));
        std::visit(
            [f](auto &&source) {
                using T = std::decay_t<decltype(source)>;
                // Flags and numbers have no unset state in a record, so a NULL that was read as
                // false or 0 is written back as false or 0. Only an invalid time is cleared
                // explicitly.
                if constexpr (std::is_same_v<T, QString *>)
                    f->SetAsString(*source);
                else if constexpr (std::is_same_v<T, QDateTime *>) {
                    if (source->isValid())
                        f->SetAsDateTime(*source);
                    else
                        f->Clear();
                } else if constexpr (std::is_same_v<T, bool *>)
                    f->SetAsBoolean(*source);
                else if constexpr (std::is_same_v<T, int *>)
                    f->SetAsInteger(*source);
                else if constexpr (std::is_same_v<T, TCallDir *>)
                    f->SetAsString(CallDirText(*source));
                else if constexpr (std::is_same_v<T, ByteString *>)
                    f->SetAsString(QString::fromLatin1(DevAddrToHex(*source)));
                else
                    f->SetAsString(source.Text->trimmed().toUpper());
            },
            c.Field);
    }
}

std::vector<TColumn> Columns(TCallListItem &r)
{
    // Columns are found by name, so the order here is free. DevAddr is bound as text: " d096 " in
    // the record is stored as "D096".
    return {{"Building", &r.FDispName},
            {"CallDir", &r.FCallDir},
            {"CallID", &r.FCallID},
            {"CallTime", &r.FCallTime},
            {"EndTime", &r.FEndTime},
            {"DevAddr", THexText{&r.FDevAddr}},
            {"Missed", &r.FMissed},
            {"Processed", &r.FProcessed},
            {"IP", &r.FIP},
            {"ComputerName", &r.FComputerName},
            {"StartTime", &r.FStartTime}};
}

std::vector<TColumn> Columns(TAlarmItem &r)
{
    // FTimeTick and FAlarmCode are left out, so neither a row nor a journal entry carries them,
    // and loading leaves their old values in place.
    return {{"Viewed", &r.FViewed},
            {"AlarmID", &r.FAlarmID},
            {"AlarmTime", &r.FAlarmTime},
            {"RegionIndex", &r.FRegionIndex},
            {"ComputerName", &r.FComputerName},
            {"AlarmType", &r.FAlarmType},
            {"IsAlarm", &r.FIsAlarm},
            {"AlarmDesc", &r.FAlarmDesc},
            {"DevAddr", THexText{&r.FDevAddr}},
            {"Tip", &r.FTip},
            {"IP", &r.FIP},
            {"CmdID", &r.FCmdID}};
}

std::vector<TColumn> Columns(TEventItem &r)
{
    // DevAddr is bound as raw bytes here, unlike in calls and alarms, and is turned into
    // hexadecimal text and back on the way. Stored text that is not valid hexadecimal reads as
    // empty, and saving the record then writes it as empty.
    return {{"EventID", &r.FEventID},
            {"EventTime", &r.FEventTime},
            {"ComputerName", &r.FComputerName},
            {"EventType", &r.FEventType},
            {"DevAddr", &r.FDevAddr},
            {"EventDesc", &r.FEventDesc},
            {"IP", &r.FIP},
            {"IsError", &r.FIsError}};
}

std::vector<TColumn> Columns(TRecordItem &r)
{
    // Several fields are named differently from their columns: FileType fills FMediaType, while
    // CapID and CapTime fill FRecordID and FRecordTime.
    return {{"FileType", &r.FMediaType},        {"CapID", &r.FRecordID},    {"CapTime", &r.FRecordTime},
            {"ComputerName", &r.FComputerName}, {"DevAddr", &r.FDevAddr},   {"IP", &r.FIP},
            {"Building", &r.FDispAddr},         {"FileName", &r.FFileName}, {"EndTime", &r.FEndTime}};
}

std::vector<TColumn> Columns(TMessageItem &r)
{
    return {{"MsgID", &r.FMsgID},       {"Subject", &r.FSubject},
            {"Content", &r.FContent},   {"Recipients", &r.FRecipients},
            {"SendTime", &r.FSendTime}, {"ComputerName", &r.FComputerName},
            {"CmdID", &r.FCmdID},       {"Succeed", &r.FSucceed},
            {"Replyed", &r.FReplyed},   {"IP", &r.FIP}};
}

template <class T>
void Save(const T &record, TMyADODataSet &ds)
{
    T copy = record;  // the column table binds writable fields
    WriteColumns(ds, Columns(copy));
}

// The mapped columns as JSON values: texts as they are stored, times in ISO
// form with milliseconds (null when not set), flags and numbers as such.
template <class T>
QJsonObject ToJson(const T &record)
{
    // Copied for the same reason as in Save: the column list needs non-const pointers, and the
    // record is const.
    T copy = record;
    QJsonObject o;
    for (const TColumn &c : Columns(copy)) {
        const QString name = QLatin1String(c.Name);
        std::visit(
            [&](auto &&source) {
                using S = std::decay_t<decltype(source)>;
                // Address text bound as THexText goes into the journal unchanged; its upper-casing
                // happens only when a row is written.
                if constexpr (std::is_same_v<S, QString *>)
                    o.insert(name, *source);
                else if constexpr (std::is_same_v<S, QDateTime *>)
                    o.insert(name, source->isValid() ? QJsonValue(source->toString(Qt::ISODateWithMs))
                                                     : QJsonValue());
                else if constexpr (std::is_same_v<S, bool *>)
                    o.insert(name, *source);
                else if constexpr (std::is_same_v<S, int *>)
                    o.insert(name, *source);
                else if constexpr (std::is_same_v<S, TCallDir *>)
                    o.insert(name, CallDirText(*source));
                else if constexpr (std::is_same_v<S, ByteString *>)
                    o.insert(name, QString::fromLatin1(DevAddrToHex(*source)));
                else
                    o.insert(name, *source.Text);
            },
            c.Field);
    }
    return o;
}

template <class T>
void FromJson(T &record, const QJsonObject &o)
{
    for (const TColumn &c : Columns(record)) {
        // An absent key gives an undefined value, which the conversions below turn into empty
        // text, an invalid time, false, 0 or cdInComing. So every mapped field is overwritten, and
        // an incomplete entry resets fields instead of throwing as a missing column does.
        const QJsonValue v = o.value(QLatin1String(c.Name));
        std::visit(
            [&](auto &&target) {
                using S = std::decay_t<decltype(target)>;
                if constexpr (std::is_same_v<S, QString *>)
                    *target = v.toString();
                else if constexpr (std::is_same_v<S, QDateTime *>)
                    *target =
                        v.isString() ? QDateTime::fromString(v.toString(), Qt::ISODateWithMs) : QDateTime();
                else if constexpr (std::is_same_v<S, bool *>)
                    *target = v.toBool();
                else if constexpr (std::is_same_v<S, int *>)
                    *target = v.toInt();
                else if constexpr (std::is_same_v<S, TCallDir *>)
                    *target = CallDirFromText(v.toString());
                else if constexpr (std::is_same_v<S, ByteString *>)
                    *target = DevAddrFromHex(v.toString());
                else
                    *target.Text = v.toString();
            },
            c.Field);
    }
}

}  // namespace

QString CallDirText(TCallDir dir)
{
    return dir == cdCall ? QStringLiteral("Call") : QStringLiteral("InComing");
}

TCallDir CallDirFromText(const QString &text)
{
    // The comparison is exact, so "call" in lower case also reads as incoming.
    return text == QLatin1String("Call") ? cdCall : cdInComing;
}

QString EventTypeText(TEventType type)
{
    // There is no default branch, so that a compiler can warn when a new event type is not
    // handled; etAll is listed and falls through to the empty text.
    switch (type) {
    case etCall:
        return QStringLiteral("Call");
    case etMessage:
        return QStringLiteral("Message");
    case etAlarm:
        return QStringLiteral("Alarm");
    case etDoorStatu:
        return QStringLiteral("DoorStatu");
    case etAll:
        break;
    }
    return {};
}

QByteArray DevAddrToHex(const ByteString &addr)
{
    return BytesToHex(addr);
}

ByteString DevAddrFromHex(const QString &text)
{
    // A character outside Latin-1 becomes '?', which is no hexadecimal digit, so it cannot pass
    // for part of an address.
    const QByteArray hex = text.trimmed().toLatin1();
    // Half a byte is refused before decoding: "010" gives no bytes. Callers cannot tell bad text
    // from empty text, as both give an empty result.
    if (hex.size() % 2 != 0)
        return {};
    return HexToBytes(hex).value_or(ByteString());
}

QString DurationText(const QDateTime &from, const QDateTime &to, bool alwaysHours)
{
    // Whole seconds only, the rest is cut off: 1999 ms counts as 1 second.
    qint64 secs = from.isValid() && to.isValid() ? from.msecsTo(to) / 1000 : 0;
    if (secs < 0)
        secs = 0;
    // 3725 seconds give h = 1, m = 62 % 60 = 2 and s = 5, so "01:02:05". The hours are not reduced
    // by days: 90000 seconds read "25:00:00".
    const qint64 h = secs / 3600, m = secs / 60 % 60, s = secs % 60;
    const QString ms =
        QStringLiteral("%1:%2").arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
    if (!alwaysHours && h == 0)
        return ms;
    return QStringLiteral("%1:").arg(h, 2, 10, QLatin1Char('0')) + ms;
}

bool TRecordFilter::IsActive() const
{
    // The times alone do not count, as they mean nothing without their dates. An empty IP or
    // address differs from "ALL" and therefore makes the filter active.
    return StartDate.isValid() || EndDate.isValid() || IP != QLatin1String("ALL") ||
           DevAddr != QLatin1String("ALL");
}

// ---- records ---------------------------------------------------------------------

QString TCallListItem::TimeLenStr() const
{
    // The hours stay: a call of 75 minutes reads 01:15:00, never 15:00.
    const QString len = FMissed ? QStringLiteral("00:00") : DurationText(FStartTime, FEndTime, false);
    // An answered call whose start or end time is not set also shows 00:00, because DurationText
    // takes such a span as zero.
    return APP_Wardrun_Label_TimeLen + QStringLiteral("  ") + len;
}

void TCallListItem::BuildFromDataSet(const TMyADODataSet &ds)
{
    ReadColumns(ds, Columns(*this));
}

void TCallListItem::SaveToDataSet(TMyADODataSet &ds) const
{
    Save(*this, ds);
}

QJsonObject TCallListItem::ToJournal() const
{
    return ToJson(*this);
}

void TCallListItem::FromJournal(const QJsonObject &data)
{
    FromJson(*this, data);
}

void TAlarmItem::BuildFromDataSet(const TMyADODataSet &ds)
{
    // The data set must supply every column in the list, CmdID included.
    ReadColumns(ds, Columns(*this));
}

void TAlarmItem::SaveToDataSet(TMyADODataSet &ds) const
{
    // Building and DevType are not in the list, so saving leaves whatever the row holds in them.
    Save(*this, ds);
}

QJsonObject TAlarmItem::ToJournal() const
{
    return ToJson(*this);
}

void TAlarmItem::FromJournal(const QJsonObject &data)
{
    FromJson(*this, data);
}

void TEventItem::BuildFromDataSet(const TMyADODataSet &ds)
{
    ReadColumns(ds, Columns(*this));
}

void TEventItem::SaveToDataSet(TMyADODataSet &ds) const
{
    Save(*this, ds);
}

QJsonObject TEventItem::ToJournal() const
{
    return ToJson(*this);
}

void TEventItem::FromJournal(const QJsonObject &data)
{
    FromJson(*this, data);
}

void TRecordItem::BuildFromDataSet(const TMyADODataSet &ds)
{
    ReadColumns(ds, Columns(*this));
}

void TRecordItem::SaveToDataSet(TMyADODataSet &ds) const
{
    Save(*this, ds);
}

void TMessageItem::BuildFromDataSet(const TMyADODataSet &ds)
{
    // IP must be among the columns; SeedWardrunSchema adds it to Wardrun_Message tables that were
    // made without it.
    ReadColumns(ds, Columns(*this));
}

void TMessageItem::SaveToDataSet(TMyADODataSet &ds) const
{
    Save(*this, ds);
}
