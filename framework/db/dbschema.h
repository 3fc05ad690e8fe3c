#pragma once
// The schema registry: each module contributes named schema parts, each with
// its DDL for both engines and an optional seed; the init tool lists the
// modules' registration functions explicitly and creates everything, in
// order, idempotently (every statement is "if not exists" or "or replace").

#include "dbconnection.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

struct TSchemaPart {
    QString Name;
    // Statements for one engine; built from the dialect so that common
    // pieces (audit columns, row-version trigger) are written once.
    std::function<QStringList(const TDbDialect &)> DDL;
    // Optional, idempotent: run after the DDL of every part.
    std::function<void(TMyADOConnection &)> Seed;
};

class TSchemaRegistry {
public:
    // Adds a part; a part with the same name replaces the earlier one.
    void Register(const TSchemaPart &part);
    const std::vector<TSchemaPart> &Parts() const { return FParts; }
    const TSchemaPart *Find(const QString &name) const;
    // Every part's DDL, then every part's seed, in one transaction.
    void Create(TMyADOConnection &conn) const;

private:
    std::vector<TSchemaPart> FParts;
};

// The framework's part "framework": SYS_SystemKey with its key row,
// SYS_User, SYS_Query, the row-version machinery of each engine.
void RegisterFrameworkSchema(TSchemaRegistry &registry);

// Statements of a table with the audit columns and the row-version trigger:
// "CREATE TABLE IF NOT EXISTS name (columns, <audit columns>)" and the
// trigger. Columns are written in the dialect's terms by the caller.
QStringList TableWithAudit(const TDbDialect &d, const QString &name, const QString &columns);
