#pragma once
// The schema part of access control: the DW_ tables and View_DW_Card for
// both engines, and the seed of the six default pass rules.

#include <QStringList>

#include <vector>

class TDbDialect;
class TMyADOConnection;
class TSchemaRegistry;
struct TRepeatedValue;
struct TUniqueRule;

// Statements in creation order; idempotent (IF NOT EXISTS / OR REPLACE).
QStringList DWSchemaStatements(const TDbDialect &dialect);
// Creates the schema on an open connection.
void CreateDWSchema(TMyADOConnection &conn);
// When DW_PassRule is empty: rules 1..6 ("Rule n", an open date range) with
// seven empty day rows each, in one transaction. Otherwise nothing.
void SeedDWPassRules(TMyADOConnection &conn);
// The unique index of pass events (device, card, pass time, passed) on a
// database that lacks it: duplicates are deleted first, the oldest row of
// each event kept; the older indexes on the event (the non-unique one, and
// the unique one without the passed flag) go. Idempotent, in one
// transaction; a database that has the index costs one lookup.
void PatchDWPassRecords(TMyADOConnection &conn);
// The columns of that index: what makes a pass event. A refused and an
// accepted pass of one card in one minute are two events (the pushed time
// has whole minutes only).
inline const QString kDWPassEventColumns = QStringLiteral("DeviceID, CardNo, PassTime, Passed");
// The values the windows of access control keep unique, each held by a
// unique index: a card's number, a card type's number and name, a
// controller's IP, number and name (numbers and names without case).
const std::vector<TUniqueRule> &DWUniqueRules();
// Makes them known to this program, once, so that a write their index
// refuses gives the window's text (every access-control business object
// does it when it is made).
void RegisterDWUniqueRules();
// Makes those indexes (EnsureUniqueIndexes): the values that rows repeat
// come back, and wait for the operator.
std::vector<TRepeatedValue> PatchDWUniqueRules(TMyADOConnection &conn);
// Registers the part "access" (DDL and the pass-rule seed).
void RegisterDWSchema(TSchemaRegistry &registry);
