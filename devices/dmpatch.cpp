// The start-up patch of the device-management program and its custom model
// names. Each patch step is recognised by one marker and runs in one
// transaction, so a step that fails half-way leaves nothing behind (its
// marker included) and the next start runs it again.
#include "dbconnection.h"
#include "dbtransaction.h"
#include "dbunique.h"
#include "dmbiz.h"
#include "dmlog.h"
#include "dmschema.h"
#include "language.h"
#include "textfile.h"

#include <QFile>

namespace {

// Step 2: the four parameters of the M7 controllers, marked by the first.
const QStringList kM7Keys{"001000034R", "001000034S", "001000034T", "001000034U"};
// Step 3: the 18 parameters of the guard unit, marked by the first.
const QStringList kGLKeys{"001000020K", "001000020L", "001000020M", "001000020N", "001000020O", "001000020P",
                          "001000020Q", "001000020R", "001000020S", "001000020T", "001000020U", "001000020V",
                          "001000020W", "001000020X", "001000020Y", "001000020Z", "0010000210", "0010000211"};
const char *const kGuardUnitModel = "0000000005";
const char *const kGuardUnitModelName = "NV-R58";

bool HasColumn(TMyADOConnection &db, const QString &table, const QString &column)
{
    db.RefreshSchemaInfo();
    for (const QString &c : db.TableColumns(table))
        if (c.compare(column, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool HasParam(TMyADOConnection &db, const QString &paramID)
{
    return db.SQLExist(QStringLiteral("SELECT 1 FROM DM_ParamDefineDetails WHERE ParamID = ?"), {paramID});
}

// One step in its own transaction; the cached column names follow a
// rolled-back ALTER.
template <class F>
void RunStep(TMyADOConnection &db, const char *name, F &&body)
{
    try {
        TDbTransaction trans(db);
        body();
        trans.Commit();
    } catch (...) {
        db.RefreshSchemaInfo();
        qCWarning(lcDevices) << "schema patch step" << name << "failed and was rolled back";
        throw;
    }
    db.RefreshSchemaInfo();
    qCInfo(lcDevices) << "schema patch step" << name << "done";
}

}  // namespace

QString TDM_BizObject::DoAutoPatch()
{
    TMyADOConnection &db = DB();
    ReserveFixedKeys(db);
    if (!HasColumn(db, QStringLiteral("DM_Device"), QStringLiteral("IsExtendIM")))
        RunStep(db, "IsExtendIM", [&db] {
            db.ExecSQL(QStringLiteral("ALTER TABLE DM_Device ADD COLUMN IsExtendIM %1 NOT NULL DEFAULT 0")
                           .arg(db.Dialect().FlagType()));
            utl_refreshviews(db);
        });
    if (!HasParam(db, kM7Keys.first()))
        RunStep(db, "M7 parameters",
                [&db] { InsertSeedRows(db, QStringLiteral("DM_ParamDefineDetails"), kM7Keys); });
    if (!HasParam(db, kGLKeys.first()))
        RunStep(db, "guard-unit parameters", [&db] {
            // One statement per row: a batch would stop after its first on SQLite.
            InsertSeedRows(db, QStringLiteral("DM_ParamDefineDetails"), kGLKeys);
            db.ExecSQL(
                QStringLiteral("UPDATE DM_DeviceModel SET ModelNo = ?, ModelName = ? WHERE ModelID = ?"),
                {QLatin1String(kGuardUnitModelName), QLatin1String(kGuardUnitModelName),
                 QLatin1String(kGuardUnitModel)});
            if (!HasColumn(db, QStringLiteral("DM_Project"), QStringLiteral("SysType")))
                db.ExecSQL(QStringLiteral(
                    "ALTER TABLE DM_Project ADD COLUMN SysType varchar(10) NOT NULL DEFAULT 'RW'"));
            utl_refreshviews(db);
        });
    return RepeatedValuesText(EnsureUniqueIndexes(db, DMUniqueRules()));
}

void TDM_BizObject::LoadCusModeList(const QString &fileName)
{
    FCusModelList.clear();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const TDecodedText text = DecodeTextBytes(file.readAll(), Languages().AnsiCharset(CurrLanguageIndex()));
    FCusModelList = SplitTextLines(text.Text);
    for (const QString &line : FCusModelList)
        if (line.indexOf(QLatin1Char('=')) > 0)
            return;
    qCWarning(lcDevices).noquote() << fileName << "holds no setting the program knows: no model=name line";
}

QString TDM_BizObject::GetCusModelName(const QString &model) const
{
    for (const QString &line : FCusModelList) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        if (line.left(eq).trimmed().compare(model, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1).trimmed();
    }
    return model;
}
