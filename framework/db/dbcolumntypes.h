#pragma once
// Field types of result columns, and the column types of in-memory data
// sets: SQLite gives a column's declared type text, PostgreSQL its type
// number, and a SQLite column with no declared type (an expression) is
// typed by its first value.

#include "dbfields.h"

#include <QString>
#include <QVariant>

// PostgreSQL's type numbers (pg_type.oid) of the columns the suite uses,
// and of those the driver gives a value type of its own.
enum TPgType : int {
    kPgBool = 16,
    kPgBytea = 17,
    kPgInt8 = 20,
    kPgInt2 = 21,
    kPgInt4 = 23,
    kPgRegproc = 24,
    kPgText = 25,
    kPgOid = 26,
    kPgXid = 28,
    kPgCid = 29,
    kPgFloat4 = 700,
    kPgFloat8 = 701,
    kPgAbstime = 702,
    kPgReltime = 703,
    kPgMoney = 790,
    kPgBpchar = 1042,
    kPgVarchar = 1043,
    kPgDate = 1082,
    kPgTime = 1083,
    kPgTimestamp = 1114,
    kPgTimestampTz = 1184,
    kPgTimeTz = 1266,
    kPgNumeric = 1700,
    kPgUuid = 2950,
};

// size receives the declared length (varchar(10): 10), else 0.
TFieldType FieldTypeFromDeclared(const QString &declared, int &size);
TFieldType FieldTypeFromPostgres(int typeOid, int length, int &size);
TFieldType FieldTypeFromValue(const QVariant &value);

// The in-memory column type name of a field type (adVarChar...); raises
// "No matching ADO data type for <type>" for a type it has none for.
QString StorageTypeName(TFieldType type);
// The size an in-memory memo or blob column of no given size gets.
constexpr int kUnboundedColumnSize = 2147483647;
// Attributes of an in-memory column that may be null (nullable | may be null).
constexpr int kNullableColumnAttributes = 0x60;
