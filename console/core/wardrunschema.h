#pragma once
// The schema part of the console's history: calls, alarms and service
// requests, call events, recordings and snapshots, short messages, for both
// engines. The option and room tables come with the console's own patch.

#include <QStringList>

class TDbDialect;
class TSchemaRegistry;

// Statements in creation order; idempotent (IF NOT EXISTS / OR REPLACE).
QStringList WardrunSchemaStatements(const TDbDialect &dialect);
// Registers the part "console".
void RegisterWardrunSchema(TSchemaRegistry &registry);
