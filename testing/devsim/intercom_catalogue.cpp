/*
 * Builds a simulated device's parameter list from the seed catalogue. The model name leads to a
 * parameter table id, and each detail row with that id becomes a definition with its default
 * bytes. A missing table or unknown model gives an empty list. Cells are found by column name, so
 * column order does not matter.
 */
#include "intercom_catalogue.h"

#include "dmschema.h"

namespace {

const TSeedTable *CatalogueTable(const QString &name)
{
    for (const TSeedTable &t : DMSeedCatalogue())
        if (t.Table.compare(name, Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

QString Column(const TSeedTable &t, const QStringList &row, const char *column)
{
    const int i = t.Columns.indexOf(QLatin1String(column));
    return i >= 0 && i < row.size() ? row[i] : QString();
}

// Char values are padded with spaces and Byte values with 0xFF, both cut to len. The three types
// with fixed bytes ignore len and value.
ByteString DefaultBytes(const QString &type, int len, const QString &value)
{
    if (type == QLatin1String("Char"))
        return value.toLatin1().left(len).leftJustified(len, ' ');
    if (type == QLatin1String("Byte"))
        return value.toLatin1().left(len).leftJustified(len, char(0xFF));
    if (type == QLatin1String("Date"))
        return QByteArray::fromHex("01010B");
    if (type == QLatin1String("DPT_Version"))
        return QByteArray::fromHex("0841");
    if (type == QLatin1String("DPT_SerialNum"))
        return QByteArray::fromHex("010001");
    // Other types are numbers with the high byte first: 300 with len 2 gives 01 2C. Text that is
    // no number counts as 0, and bytes beyond the lowest four stay zero.
    const uint32_t number = value.isEmpty() ? 0 : value.toUInt();
    ByteString bytes(len, '\0');
    for (int i = len - 1, shift = 0; i >= 0 && shift < 32; --i, shift += 8)
        bytes[i] = char((number >> shift) & 0xFF);
    return bytes;
}

}  // namespace

std::vector<TSimParamDef> SimCatalogueParams(const QString &modelName)
{
    const TSeedTable *models = CatalogueTable(QStringLiteral("DM_DeviceModel"));
    const TSeedTable *details = CatalogueTable(QStringLiteral("DM_ParamDefineDetails"));
    if (!models || !details)
        return {};
    QString tableID;
    // The search does not stop at a match, so the last row with the name decides.
    for (const QStringList &row : models->Rows)
        if (Column(*models, row, "ModelName") == modelName)
            tableID = Column(*models, row, "ParamTable");
    std::vector<TSimParamDef> params;
    if (tableID.isEmpty())
        return params;
    for (const QStringList &row : details->Rows) {
        if (Column(*details, row, "ParamTableID") != tableID)
            continue;
        TSimParamDef def;
        def.Index = Column(*details, row, "ParamIndex").toInt();
        def.Len = Column(*details, row, "ParamLen").toInt();
        def.ReadOnly = Column(*details, row, "ReadOnly") == QLatin1String("1");
        def.Value =
            DefaultBytes(Column(*details, row, "ParamType"), def.Len, Column(*details, row, "DefaultValue"));
        params.push_back(std::move(def));
    }
    return params;
}
