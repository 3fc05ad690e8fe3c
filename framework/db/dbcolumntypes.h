#pragma once
// Field types of result columns, and the column types of in-memory data
// sets: SQLite gives a column's declared type text, PostgreSQL its type
// number, and a SQLite column with no declared type (an expression) is
// typed by its first value.

#include "dbfields.h"

#include <QString>
#include <QVariant>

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
