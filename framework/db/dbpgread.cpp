#include "dbconnection.h"
#include "dbconnectionparts.h"
#include "dbcolumntypes.h"

#include "dblog.h"

#include <QSqlDriver>
#include <QSqlField>
#include <QSqlRecord>

#include <libpq-fe.h>

#include <cstdlib>

// A data set reads each of its statements many times, and a tree or a list
// runs one for every node opened. Qt's driver runs a kept statement as the
// text "EXECUTE name (values)", which the server parses and whose rows it
// gathers before the first goes out, and gives every value as a variant
// that the data set then converts again. Here the client library runs the
// prepared statement itself, values apart from the text, and each value is
// made once, of the type the driver would have given it.

namespace {

// The value type the driver gives a column of this type.
QMetaType::Type ValueTypeOf(Oid type)
{
    switch (int(type)) {
    case kPgBool:
        return QMetaType::Bool;
    case kPgInt8:
        return QMetaType::LongLong;
    case kPgInt2:
    case kPgInt4:
    case kPgOid:
    case kPgRegproc:
    case kPgXid:
    case kPgCid:
        return QMetaType::Int;
    case kPgNumeric:
    case kPgFloat4:
    case kPgFloat8:
        return QMetaType::Double;
    case kPgAbstime:
    case kPgReltime:
    case kPgDate:
        return QMetaType::QDate;
    case kPgTime:
    case kPgTimeTz:
        return QMetaType::QTime;
    case kPgTimestamp:
    case kPgTimestampTz:
        return QMetaType::QDateTime;
    case kPgBytea:
        return QMetaType::QByteArray;
    default:
        return QMetaType::QString;
    }
}

// Whether the driver would bind value as NULL.
bool BoundAsNull(const QVariant &value)
{
    if (value.isNull())
        return true;
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString().isNull();
    case QMetaType::QByteArray:
        return value.toByteArray().isNull();
    default:
        return false;
    }
}

// "?" placeholders outside quotes become "$1", "$2"...; count receives
// their number.
QByteArray NumberedPlaceholders(const QString &sql, int &count)
{
    QString out;
    out.reserve(sql.size() + 16);
    QChar quote;
    count = 0;
    for (const QChar c : sql) {
        if (quote.isNull() && c == QLatin1Char('?')) {
            out += QLatin1Char('$') + QString::number(++count);
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            if (quote.isNull())
                quote = c;
            else if (quote == c)
                quote = QChar();
        }
        out += c;
    }
    return out.toUtf8();
}

QSqlError ResultError(PGconn *pg, const PGresult *res, const char *what)
{
    const char *message = res ? PQresultErrorMessage(res) : nullptr;
    const char *state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
    return QSqlError(QStringLiteral("QPSQL: %1").arg(QLatin1String(what)),
                     QString::fromUtf8(message && *message ? message : PQerrorMessage(pg)),
                     QSqlError::StatementError, QString::fromLatin1(state ? state : ""));
}

struct TResultFree {
    void operator()(PGresult *r) const { PQclear(r); }
};
using TResult = std::unique_ptr<PGresult, TResultFree>;

}  // namespace

// The names of statements no longer kept, each with the session it was
// prepared on.
struct TMyADOConnection::TPgDropped {
    std::vector<std::pair<int, QByteArray>> Names;
};

struct TMyADOConnection::TPgStatement {
    QByteArray Name;
    int Session = 0;
    int Params = 0;
    std::weak_ptr<TPgDropped> Dropped;
    ~TPgStatement()
    {
        if (const std::shared_ptr<TPgDropped> d = Dropped.lock())
            d->Names.emplace_back(Session, Name);
    }
};

struct TMyADOConnection::TPgRows {
    TResult Result;
    int Rows = 0;
    int Row = -1;
    std::vector<QMetaType::Type> Types;

    explicit TPgRows(PGresult *res) : Result(res), Rows(PQntuples(res))
    {
        const int columns = PQnfields(res);
        Types.reserve(size_t(columns));
        for (int c = 0; c < columns; ++c)
            Types.push_back(ValueTypeOf(PQftype(res, c)));
    }

    // The value as the driver gives it.
    QVariant Value(int column) const
    {
        if (Row < 0 || Row >= Rows || column < 0 || column >= int(Types.size()))
            return {};
        PGresult *res = Result.get();
        const QMetaType::Type type = Types[size_t(column)];
        if (PQgetisnull(res, Row, column))
            return QVariant(QMetaType(type), nullptr);
        const char *val = PQgetvalue(res, Row, column);
        const int length = PQgetlength(res, Row, column);
        switch (type) {
        case QMetaType::QString:
            return QString::fromUtf8(val, length);
        case QMetaType::Bool:
            return QVariant(val[0] == 't');
        case QMetaType::LongLong:
            if (val[0] == '-')
                return QByteArray::fromRawData(val, length).toLongLong();
            return QByteArray::fromRawData(val, length).toULongLong();
        case QMetaType::Int:
            return int(std::strtol(val, nullptr, 10));
        case QMetaType::Double: {
            bool ok = false;
            double d = QByteArray::fromRawData(val, length).toDouble(&ok);
            if (!ok) {
                if (qstricmp(val, "NaN") == 0)
                    d = qQNaN();
                else if (qstricmp(val, "Infinity") == 0)
                    d = qInf();
                else if (qstricmp(val, "-Infinity") == 0)
                    d = -qInf();
                else
                    return {};
            }
            return d;
        }
        case QMetaType::QDate: {
            QDate date;
            if (FixedDate(QLatin1StringView(val, length), date))
                return date;
            return QDate::fromString(QString::fromLatin1(val, length), Qt::ISODate);
        }
        case QMetaType::QTime:
            return QTime::fromString(QString::fromLatin1(val, length), Qt::ISODate);
        case QMetaType::QDateTime: {
            // The server's form of a timestamp column is one the suite
            // writes; the others (a zone, a fraction past the millisecond,
            // infinity) go to Qt's reading of ISO 8601.
            if (const QDateTime fixed = ParseFixedForm(QLatin1StringView(val, length)); fixed.isValid())
                return fixed;
            QString text = QString::fromLatin1(val, length);
            if (text.size() > 10 && text.at(10) == QLatin1Char(' '))
                text[10] = QLatin1Char('T');
            return QDateTime::fromString(text, Qt::ISODateWithMs);
        }
        case QMetaType::QByteArray: {
            size_t size = 0;
            unsigned char *data = PQunescapeBytea(reinterpret_cast<const unsigned char *>(val), &size);
            QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
            PQfreemem(data);
            return bytes;
        }
        default:
            return {};
        }
    }
};

// ---- a read's rows ------------------------------------------------------------

bool TMyADOConnection::TRead::IsSelect() const
{
    if (Rows)
        return PQresultStatus(Rows->Result.get()) == PGRES_TUPLES_OK;
    return Query.isSelect();
}

bool TMyADOConnection::TRead::Next()
{
    if (!Rows)
        return Query.next();
    if (Rows->Row < Rows->Rows)
        ++Rows->Row;
    return Rows->Row < Rows->Rows;
}

QVariant TMyADOConnection::TRead::Value(int column) const
{
    return Rows ? Rows->Value(column) : Query.value(column);
}

void TMyADOConnection::TRead::Finish()
{
    Rows.reset();
    Query.finish();
}

QSqlRecord TMyADOConnection::ReadColumns(const TRead &read)
{
    if (!read.Rows)
        return read.Query.record();
    QSqlRecord record;
    PGresult *res = read.Rows->Result.get();
    if (PQresultStatus(res) != PGRES_TUPLES_OK)
        return record;
    PGconn *pg = PgConnection();
    const int columns = PQnfields(res);
    for (int c = 0; c < columns; ++c) {
        const Oid type = PQftype(res, c);
        QSqlField f(QString::fromUtf8(PQfname(res, c)), QMetaType(ValueTypeOf(type)));
        // The table a column comes from, looked up once a session.
        const Oid table = PQftable(res, c);
        if (table != InvalidOid && pg) {
            auto it = FPgTables.find(table);
            if (it == FPgTables.end()) {
                const QByteArray oid = QByteArray::number(table);
                const char *values[] = {oid.constData()};
                const TResult name(PQexecParams(pg, "SELECT relname FROM pg_class WHERE oid = $1", 1, nullptr,
                                                values, nullptr, nullptr, 0));
                QString relname;
                if (PQresultStatus(name.get()) == PGRES_TUPLES_OK && PQntuples(name.get()) > 0)
                    relname = QString::fromUtf8(PQgetvalue(name.get(), 0, 0));
                it = FPgTables.insert(table, relname);
            }
            f.setTableName(it.value());
        }
        // A length as the driver gives it: a variable-length type's is its
        // declared size.
        int length = PQfsize(res, c);
        int precision = PQfmod(res, c);
        if (int(type) == kPgTimestamp || int(type) == kPgTimestampTz) {
            precision = 3;
        } else if (int(type) == kPgNumeric) {
            if (precision != -1) {
                length = precision >> 16;
                precision = (precision - 4) & 0xffff;
            }
        } else if (length == -1 && precision >= 4) {
            length = precision - 4;
            precision = -1;
        }
        f.setLength(length);
        f.setPrecision(precision);
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        f.setSqlType(int(type));
        QT_WARNING_POP
        record.append(f);
    }
    return record;
}

// ---- statements of the client library ----------------------------------------

pg_conn *TMyADOConnection::PgConnection() const
{
    if (FDialect.IsSQLite() || !FDb.isValid() || !FDb.isOpen())
        return nullptr;
    // The driver's handle is named after the library's struct or its typedef.
    const QVariant h = FDb.driver()->handle();
    if (!h.isValid() || (qstrcmp(h.typeName(), "PGconn*") != 0 && qstrcmp(h.typeName(), "pg_conn*") != 0))
        return nullptr;
    return *static_cast<PGconn *const *>(h.data());
}

bool TMyADOConnection::OfThisSession(const TRead &read) const
{
    if (read.Statement)
        return read.Statement->Session == FPgSession;
    return read.Query.driver() == FDb.driver();
}

void TMyADOConnection::ForgetPgStatements()
{
    ++FPgSession;
    if (FPgDropped)
        FPgDropped->Names.clear();
    FPgTables.clear();
}

void TMyADOConnection::DeallocateDropped()
{
    // A failed statement inside a transaction would end it: they wait.
    PGconn *pg = PgConnection();
    if (!FPgDropped || FPgDropped->Names.empty() || FTransDepth > 0 || !pg || PQstatus(pg) != CONNECTION_OK)
        return;
    QByteArray sql;
    for (const auto &[session, name] : FPgDropped->Names)
        if (session == FPgSession)
            sql += "DEALLOCATE " + name + ";";
    FPgDropped->Names.clear();
    if (sql.isEmpty())
        return;
    const TResult res(PQexec(pg, sql.constData()));
    if (PQresultStatus(res.get()) != PGRES_COMMAND_OK)
        qCDebug(lcDb) << "statements no longer kept stay on the server:" << PQresultErrorMessage(res.get());
}

bool TMyADOConnection::PreparePgRead(const QString &sql, const TSqlParams &params, TRead &read)
{
    PGconn *pg = PgConnection();
    if (!pg || Verb(sql) != QLatin1String("SELECT"))
        return false;
    // Text, whole numbers and NULL go as text; any other value is the
    // driver's to format.
    for (const QVariant &p : params) {
        const QVariant v = FDialect.ToDbValue(p);
        if (BoundAsNull(v))
            continue;
        switch (v.typeId()) {
        case QMetaType::QString:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
            break;
        default:
            return false;
        }
    }
    int count = 0;
    const QByteArray text = NumberedPlaceholders(sql, count);
    if (count != params.size())
        return false;
    DeallocateDropped();
    if (!FPgDropped)
        FPgDropped = std::make_shared<TPgDropped>();
    auto statement = std::make_shared<TPgStatement>();
    statement->Name = "quorvin_read_" + QByteArray::number(++FPgNames);
    statement->Session = FPgSession;
    statement->Params = count;
    const TResult res(PQprepare(pg, statement->Name.constData(), text.constData(), 0, nullptr));
    if (PQresultStatus(res.get()) != PGRES_COMMAND_OK) {
        // Outside a transaction the driver runs it and says why it fails (or
        // opens a broken connection again); inside one the transaction has
        // ended with this error, which is the one to tell.
        if (FTransDepth > 0 && !LinkBroken())
            RaiseError(ResultError(pg, res.get(), "Unable to prepare statement"));
        return false;
    }
    statement->Dropped = FPgDropped;
    read.Statement = std::move(statement);
    read.Generation = FReadsGeneration;
    return true;
}

void TMyADOConnection::RunPgRead(const QString &sql, const TSqlParams &params, TRead &read)
{
    std::vector<QByteArray> text(size_t(params.size()));
    std::vector<const char *> values(size_t(params.size()), nullptr);
    for (qsizetype i = 0; i < params.size(); ++i) {
        const QVariant v = FDialect.ToDbValue(params.at(i));
        if (BoundAsNull(v))
            continue;
        text[size_t(i)] = v.typeId() == QMetaType::QString ? v.toString().toUtf8() : v.toString().toLatin1();
        values[size_t(i)] = text[size_t(i)].constData();
    }
    // The statement once more under a new name: on a new session, or when
    // its result's columns changed.
    auto prepareAgain = [&]() -> std::optional<QSqlError> {
        read.Statement.reset();
        TRead again;
        if (!PreparePgRead(sql, params, again))
            return QSqlError(QStringLiteral("QPSQL: Unable to prepare statement"),
                             QString::fromUtf8(PQerrorMessage(PgConnection())), QSqlError::StatementError);
        read.Statement = std::move(again.Statement);
        return std::nullopt;
    };
    for (int attempt = 0;; ++attempt) {
        CheckUsable();
        read.Rows.reset();
        PGconn *pg = PgConnection();
        auto run = [&]() -> TResult {
            if (!read.Statement || read.Statement->Session != FPgSession) {
                if (const std::optional<QSqlError> e = prepareAgain())
                    RaiseError(*e);
            }
            return TResult(PQexecPrepared(pg, read.Statement->Name.constData(), int(values.size()),
                                          values.data(), nullptr, nullptr, 0));
        };
        TResult res = run();
        auto succeeded = [](const PGresult *r) {
            const ExecStatusType s = PQresultStatus(r);
            return s == PGRES_TUPLES_OK || s == PGRES_COMMAND_OK;
        };
        if (!succeeded(res.get()) && PlanOutdated(ResultError(pg, res.get(), "Unable to create query"))) {
            qCDebug(lcDb) << "statement prepared again after a schema change";
            read.Statement.reset();
            res = run();
        }
        if (succeeded(res.get())) {
            read.Rows = std::make_shared<TPgRows>(res.release());
            return;
        }
        const QSqlError err = ResultError(pg, res.get(), "Unable to create query");
        res.reset();
        AfterFailure(
            Verb(sql), err, attempt, TRetry::WhenSafe, [&] { read.Statement.reset(); }, prepareAgain);
    }
}
