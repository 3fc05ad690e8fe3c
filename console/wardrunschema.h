#pragma once
// The console's schema for both engines: calls, alarms and service
// requests, call events, recordings and snapshots, short messages, the
// option table with its default rows, the room information and the alarm
// window's view View_Wardrun_Alarm.

#include <QStringList>

class TDbDialect;
class TMyADOConnection;
class TSchemaRegistry;

// Statements in creation order; idempotent (IF NOT EXISTS / OR REPLACE).
QStringList WardrunSchemaStatements(const TDbDialect &dialect);
// Creates whatever of the schema is missing on an open connection (tables,
// indexes, the view, later columns, missing default option rows) in one
// transaction; changes nothing that exists.
void PatchWardrunSchema(TMyADOConnection &conn);
// Registers the part "console" (the statements and the option rows).
void RegisterWardrunSchema(TSchemaRegistry &registry);
