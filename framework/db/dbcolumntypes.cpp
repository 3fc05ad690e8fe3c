/*
 * Maps column types between the databases and the data set's field types. A column comes in as a
 * declared type text, a PostgreSQL type number or a sample value, and leaves as a TFieldType, with
 * a size where the source gives one. StorageTypeName goes on from there to the in-memory type
 * name. The mappings keep no state except a per-thread cache of declared types.
 */
#include "dbcolumntypes.h"

#include "dberror.h"

#include <QHash>
#include <QRegularExpression>

#include <utility>

namespace {

// Splits the text into a lower-case base name and its first number, then tries the names in order,
// exact ones mostly before the contains tests. For "VARCHAR(10)" the name is "varchar" and size
// 10, which ends as ftString. An empty or unlisted name gives ftUnknown.
TFieldType ParseDeclaredType(const QString &declared, int &size)
{
    using T = TFieldType;
    QString d = declared.trimmed().toLower();
    size = 0;
    // Captures just the first number, so "numeric(10,2)" yields 10. The closing bracket isn't
    // needed for a match.
    static const QRegularExpression sized(QStringLiteral("^([a-z ]+)\\s*\\(\\s*(\\d+)"));
    const auto m = sized.match(d);
    if (m.hasMatch()) {
        size = m.captured(2).toInt();
        d = m.captured(1).trimmed();
    }
    if (d == QLatin1String("boolean") || d == QLatin1String("bool") || d == QLatin1String("bit") ||
        d == QLatin1String("qflag"))
        return T::ftBoolean;
    if (d == QLatin1String("smallint") || d == QLatin1String("tinyint"))
        return T::ftSmallint;
    if (d == QLatin1String("bigint"))
        return T::ftLargeint;
    if (d == QLatin1String("integer") || d == QLatin1String("int"))
        return T::ftInteger;
    if (d == QLatin1String("timestamp") || d == QLatin1String("datetime"))
        return T::ftDateTime;
    if (d == QLatin1String("date"))
        return T::ftDate;
    if (d == QLatin1String("time"))
        return T::ftTime;
    if (d == QLatin1String("money"))
        return T::ftCurrency;
    // Contains tests let longer names such as "double precision" through.
    if (d.contains(QLatin1String("real")) || d.contains(QLatin1String("double")) ||
        d.contains(QLatin1String("float")) || d.contains(QLatin1String("numeric")) ||
        d.contains(QLatin1String("decimal"))) {
        // The number captured here is a precision and not a text length, so the 10 of
        // "numeric(10,2)" is dropped.
        size = 0;
        return T::ftFloat;
    }
    if (d == QLatin1String("blob") || d == QLatin1String("bytea")) {
        size = 0;
        return T::ftBlob;
    }
    if (d == QLatin1String("binary"))
        return T::ftBytes;
    if (d == QLatin1String("varbinary"))
        return T::ftVarBytes;
    if (d == QLatin1String("char") || d == QLatin1String("nchar") || d == QLatin1String("character"))
        return T::ftFixedChar;
    // Must stay after the fixed-length names above, since "char" and "nchar" would match here as
    // well and become variable-length strings. "varchar" and "nvarchar" arrive here.
    if (d.contains(QLatin1String("char")))
        return T::ftString;
    if (d == QLatin1String("text") || d == QLatin1String("clob"))
        return T::ftMemo;
    return T::ftUnknown;
}

}  // namespace

// Looks the text up as it was given, so "INT" and "int" take two entries with the same result. The
// size is cached with the type because callers need both on a hit.
TFieldType FieldTypeFromDeclared(const QString &declared, int &size)
{
    // Every open of a data set asks for each of its columns; a schema
    // declares a few dozen types.
    thread_local QHash<QString, std::pair<TFieldType, int>> known;
    if (const auto it = known.constFind(declared); it != known.constEnd()) {
        size = it->second;
        return it->first;
    }
    const TFieldType type = ParseDeclaredType(declared, size);
    // Emptying the whole cache at 512 entries bounds its memory, and the dropped texts are simply
    // parsed again when next asked for.
    if (known.size() >= 512)
        known.clear();
    known.insert(declared, {type, size});
    return type;
}

namespace {
// The text length of a uuid in its braced form.
constexpr int kGuidTextSize = 38;
}  // namespace

// size is set for fixed and variable character types and for uuid, and is 0 otherwise. Type
// numbers not listed, kPgTimeTz and kPgOid among them, are treated as strings.
TFieldType FieldTypeFromPostgres(int typeOid, int length, int &size)
{
    using T = TFieldType;
    size = 0;
    switch (typeOid) {
    case kPgBool:
        return T::ftBoolean;
    case kPgBytea:
        return T::ftBlob;
    case kPgInt8:
        return T::ftLargeint;
    case kPgInt2:
        return T::ftSmallint;
    case kPgInt4:
        return T::ftInteger;
    case kPgText:
        return T::ftMemo;
    case kPgFloat4:
    case kPgFloat8:
    case kPgNumeric:
        return T::ftFloat;
    case kPgMoney:
        return T::ftCurrency;
    case kPgBpchar:
        // A negative length becomes 0, the same as no declared length.
        size = qMax(0, length);
        return T::ftFixedChar;
    case kPgVarchar:
        size = qMax(0, length);
        return T::ftString;
    case kPgDate:
        return T::ftDate;
    case kPgTime:
        return T::ftTime;
    case kPgTimestamp:
    case kPgTimestampTz:
        return T::ftDateTime;
    case kPgUuid:
        size = kGuidTextSize;
        return T::ftGuid;
    default:
        return T::ftString;
    }
}

// Judges by the value's own type. An Int is widened to ftLargeint, so a later row with a bigger
// number still fits the column. An invalid variant, as well as a type not listed, gives ftString.
TFieldType FieldTypeFromValue(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
        return TFieldType::ftLargeint;
    case QMetaType::Double:
        return TFieldType::ftFloat;
    case QMetaType::QByteArray:
        return TFieldType::ftBlob;
    case QMetaType::Bool:
        return TFieldType::ftBoolean;
    case QMetaType::QDate:
        return TFieldType::ftDate;
    case QMetaType::QTime:
        return TFieldType::ftTime;
    case QMetaType::QDateTime:
        return TFieldType::ftDateTime;
    default:
        return TFieldType::ftString;
    }
}

// Several field types share one storage name, so the mapping can't be reversed: ftBlob and
// ftGraphic both give adLongVarBinary.
QString StorageTypeName(TFieldType type)
{
    using T = TFieldType;
    switch (type) {
    case T::ftUnknown:
        return QStringLiteral("adEmpty");
    case T::ftString:
    case T::ftWideString:
        return QStringLiteral("adVarChar");
    case T::ftFixedChar:
        return QStringLiteral("adChar");
    case T::ftSmallint:
        return QStringLiteral("adSmallInt");
    case T::ftInteger:
    case T::ftAutoInc:
        return QStringLiteral("adInteger");
    case T::ftWord:
        return QStringLiteral("adUnsignedSmallInt");
    case T::ftLargeint:
        return QStringLiteral("adBigInt");
    case T::ftBoolean:
        return QStringLiteral("adBoolean");
    case T::ftFloat:
        return QStringLiteral("adDouble");
    case T::ftCurrency:
    case T::ftBCD:
        return QStringLiteral("adCurrency");
    case T::ftDate:
        return QStringLiteral("adDBDate");
    case T::ftTime:
        return QStringLiteral("adDBTime");
    case T::ftDateTime:
        return QStringLiteral("adDBTimeStamp");
    case T::ftBytes:
        return QStringLiteral("adBinary");
    case T::ftVarBytes:
        return QStringLiteral("adVarBinary");
    case T::ftMemo:
        return QStringLiteral("adLongVarChar");
    case T::ftBlob:
    case T::ftGraphic:
    case T::ftFmtMemo:
    case T::ftParadoxOle:
    case T::ftDBaseOle:
    case T::ftTypedBinary:
        return QStringLiteral("adLongVarBinary");
    case T::ftVariant:
        return QStringLiteral("adVariant");
    case T::ftInterface:
        return QStringLiteral("adIUnknown");
    case T::ftIDispatch:
        return QStringLiteral("adIDispatch");
    case T::ftGuid:
        return QStringLiteral("adGUID");
    // Types without a counterpart leave the switch and end in the DatabaseError below, which
    // raises, so no return follows it.
    default:
        break;
    }
    DatabaseError(QStringLiteral("No matching ADO data type for %1").arg(FieldTypeName(type)));
}
