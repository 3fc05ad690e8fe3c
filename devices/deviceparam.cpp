/*
 * Turns parameter rows into typed items, finds them again by table and parameter, and uses each
 * item's type and length to decode received bytes or encode a value for sending. LoadDetail builds
 * an item per row and files it in a table; the manager owns the tables and does each lookup in two
 * steps, table first, then parameter. Display texts come last: LoadParamTableLangRes only fills
 * items that are already in a table, so tables have to be added before it runs. Encoding an
 * integer goes through CheckValueRange first, so a refused value produces no bytes.
 */
#include "deviceparam.h"

#include "dbdataset.h"
#include "dmxml.h"
#include "formatsettings.h"
#include "language.h"
#include "textfile.h"

#include <QDate>
#include <QDomElement>
#include <QFileInfo>

#include <algorithm>
#include <limits>

namespace {

// Both the insertion and the lookup side of FByNo and FByName must pass their keys through here; a
// key folded on one side only would never match.
QString FoldKey(const QString &key)
{
    return key.toLower();
}

// Missing bytes of a short value count as zero.
ByteString Padded(const ByteString &value, int length)
{
    return value.size() >= length ? value : value + ByteString(length - value.size(), '\0');
}

// char may be signed, so a byte such as 0xFF would otherwise enter the shifts and sums below as -1
// instead of 255.
uint8_t At(const ByteString &b, int i)
{
    return uint8_t(b.at(i));
}

// Only NULL gives ifNull. A text that is present but blank or not a number raises, with the
// field's name in the message.
QVariant IntFromText(const TField *f, qint64 ifNull)
{
    if (f->IsNull())
        return ifNull;
    const QString text = f->AsString().trimmed();
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    if (!ok)
        throw EConvertError("'" + text.toStdString() + "' is not a valid integer value (" +
                            f->FieldName.toStdString() + ")");
    return v;
}

// Asked for at each conversion, so decoding and encoding both follow the language that is current
// at that moment.
QByteArray SystemCharset()
{
    return Languages().AnsiCharset(CurrLanguageIndex());
}

// The largest number ParamLen bytes hold.
qint64 Capacity(int length)
{
    // One byte gives 255, two give 65535. From 8 bytes on the result is capped, because the shift
    // would reach the width of qint64.
    if (length <= 0)
        return 0;
    if (length >= 8)
        return std::numeric_limits<qint64>::max();
    return (qint64(1) << (8 * length)) - 1;
}

// DispValues returns a reference, so its empty answer must be an object that outlives the call.
const TDeviceParamDispValueList &NoTexts()
{
    static const TDeviceParamDispValueList empty;
    return empty;
}

}  // namespace

// A misspelt type such as "byte" ends up as an integer, and BuildFromDataset then raises if its
// bounds or default are not numbers.
TParamType ParamTypeFromText(const QString &text)
{
    if (text == QLatin1String("Byte"))
        return ptByte;
    if (text == QLatin1String("Char"))
        return ptChar;
    if (text == QLatin1String("Date"))
        return ptDate;
    if (text == QLatin1String("DPT_Version"))
        return ptVersion;
    if (text == QLatin1String("DPT_SerialNum"))
        return ptSerialNum;
    return ptInteger;
}

const QStringList &ParamTextLanguageCodes()
{
    // Codes must be upper case: LoadValueResFromXMLNode stores texts under them unchanged, while
    // the getters look up langCode.toUpper().
    static const QStringList codes{"CHS", "ENU", "FRA", "PTG", "ESP", "DEU", "ITA",
                                   "TRK", "CHT", "RUS", "SKY", "PLK", "CUS"};
    return codes;
}

// ---- TDeviceParamItem ---------------------------------------------------------

void TDeviceParamItem::BuildFromDataset(const TMyADODataSet &d)
{
    FParamID = d.FieldByName(QStringLiteral("ParamID"))->AsString();
    FParamNo = d.FieldByName(QStringLiteral("ParamNo"))->AsString();
    FParamIndex = int(d.FieldByName(QStringLiteral("ParamIndex"))->AsInteger());
    FParamLen = int(d.FieldByName(QStringLiteral("ParamLen"))->AsInteger());
    FParamType = ParamTypeFromText(d.FieldByName(QStringLiteral("ParamType"))->AsString());
    const TField *minF = d.FieldByName(QStringLiteral("MinValue"));
    const TField *maxF = d.FieldByName(QStringLiteral("MaxValue"));
    const TField *defF = d.FieldByName(QStringLiteral("DefaultValue"));
    // Cleared first because not every type below sets all three values; an item built a second
    // time would otherwise keep bounds of its former type.
    FMinValue = FMaxValue = FDefaultValue = QVariant();
    FHasRange = false;
    switch (FParamType) {
    case ptByte:
        FDefaultValue = defF->AsString().toLatin1();
        break;
    case ptChar:
        FMinValue = minF->AsString();
        FMaxValue = maxF->AsString();
        FDefaultValue = defF->AsString();
        break;
    case ptDate:
        // Dates, versions and serial numbers take fixed defaults; their DefaultValue column is not
        // used.
        FDefaultValue = QStringLiteral("2011-01-01");
        break;
    case ptInteger:
        FMinValue = IntFromText(minF, 0);
        FMaxValue = IntFromText(maxF, 0);
        // A NULL default becomes -1. CheckValueRange never lets the lower bound go below 0, so
        // this marker cannot be sent to a device as a value.
        FDefaultValue = IntFromText(defF, -1);
        // Taken from the fields and not from the converted numbers, where a NULL bound and a
        // stored 0 look the same.
        FHasRange = !minF->IsNull() || !maxF->IsNull();
        break;
    case ptVersion:
        FDefaultValue = QStringLiteral("00.00.00");
        break;
    case ptSerialNum:
        FDefaultValue = QStringLiteral("?"
                                       "?-????????");
        break;
    }
    FGroupNo = d.FieldByName(QStringLiteral("GroupNo"))->AsString();
    FParamReadOnly = d.FieldByName(QStringLiteral("ReadOnly"))->AsBoolean();
}

QString TDeviceParamItem::GetDispLabel(const QString &langCode) const
{
    return FLabels.value(langCode.toUpper());
}

QString TDeviceParamItem::GetDescLabel(const QString &langCode) const
{
    return FDescs.value(langCode.toUpper());
}

// The reference points into FValueTexts, so it must not be kept across AddDispValue, ClearTexts or
// a reload of the texts.
const TDeviceParamDispValueList &TDeviceParamItem::DispValues(const QString &langCode) const
{
    const auto it = FValueTexts.constFind(langCode.toUpper());
    return it == FValueTexts.constEnd() ? NoTexts() : *it;
}

// When a value was added twice for a language, the first text wins.
QString TDeviceParamItem::GetDispValueText(const QString &langCode, int value) const
{
    for (const TDeviceParamDispValueItem &item : DispValues(langCode))
        if (item.Value == value)
            return QString::number(value) + QStringLiteral(" - ") + item.DispValue;
    return QString::number(value);
}

void TDeviceParamItem::AddDispValue(const QString &langCode, int value, const QString &text)
{
    FValueTexts[langCode.toUpper()].append({value, text});
}

void TDeviceParamItem::ClearTexts()
{
    FValueTexts.clear();
    FLabels.clear();
    FDescs.clear();
}

// Each type has its own layout. Date, version and serial number pad a short answer with zero
// bytes, so indexing never runs past its end; an integer uses just the bytes that came.
QVariant TDeviceParamItem::DeviceValueToPCValue(const ByteString &value, const QVariant &preset) const
{
    switch (FParamType) {
    case ptByte:
        return value;
    case ptChar: {
        const QString text = AnsiToUnicode(value, SystemCharset());
        qsizetype begin = 0, end = text.size();
        // Strips spaces and all control characters at both ends, so a text filled up with NUL
        // bytes comes out the same as one filled with the spaces PCValueToDeviceValue appends.
        while (begin < end && text.at(begin).unicode() <= 0x20)
            ++begin;
        while (end > begin && text.at(end - 1).unicode() <= 0x20)
            --end;
        return text.mid(begin, end - begin);
    }
    case ptDate: {
        const ByteString b = Padded(value, 3);
        // Byte order is day, month, year since 2000; the masks keep 5 bits of the day and 4 of the
        // month. 0F 06 18 is 15 June 2024. An empty answer pads to month 0, which is no valid date
        // and gives an empty text.
        const QDate date(2000 + At(b, 2), At(b, 1) & 0x0F, At(b, 0) & 0x1F);
        return date.isValid() ? DateToStr(date) : QString();
    }
    case ptInteger: {
        if (FParamLen < 1 || FParamLen > 4)
            return preset;
        // A device may answer with fewer bytes than the definition holds:
        // the value is the number those bytes give, big-endian.
        const int len = std::min<int>(int(value.size()), FParamLen);
        qint64 n = 0;
        // 01 2C gives 300. With at most 4 bytes the result is never negative; bytes beyond
        // FParamLen are ignored and an empty answer gives 0.
        for (int i = 0; i < len; ++i)
            n = (n << 8) | At(value, i);
        return n;
    }
    case ptVersion: {
        // Sixteen bits split 5-5-6, with the minor number straddling the two bytes. 0A 45: major
        // 0A >> 3 = 1, minor (2 << 2) | 1 = 9, build 45 & 3F = 5, so "1.9.5".
        const ByteString b = Padded(value, 2);
        const int major = At(b, 0) >> 3;
        const int minor = ((At(b, 0) & 0x07) << 2) | (At(b, 1) >> 6);
        const int build = At(b, 1) & 0x3F;
        return QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(build);
    }
    case ptSerialNum: {
        const ByteString b = Padded(value, 3);
        // The first byte counts twice: as the top byte of the number and as the choice of prefix.
        // 01 00 05 gives 65541 and so "RW-00065541". Three bytes reach at most 16777215, which
        // fits the eight digits.
        const int n = At(b, 0) * 65536 + At(b, 1) * 256 + At(b, 2);
        const char *prefix = At(b, 0) == 1   ? "RW-"
                             : At(b, 0) == 2 ? "PX-"
                             : At(b, 0) == 3 ? "B9-"
                                             : "?"
                                               "?-";
        return QLatin1String(prefix) + QString::number(n).rightJustified(8, QLatin1Char('0'));
    }
    }
    return preset;
}

// Text is trimmed before it is read, so " 12 " is 12, while "1.5", an empty text and a null
// variant raise.
qint64 ParamIntegerValue(const QVariant &value)
{
    bool ok = false;
    const qint64 n = value.typeId() == QMetaType::QString ? value.toString().trimmed().toLongLong(&ok)
                                                          : value.toLongLong(&ok);
    if (!ok)
        throw EConvertError("'" + value.toString().toStdString() + "' is not a valid integer value");
    return n;
}

// Types other than integer always pass. For an integer the allowed range is the overlap of the
// row's bounds and what the bytes can hold; a value that is no number raises instead of returning
// a message.
QString TDeviceParamItem::CheckValueRange(const QVariant &value, int length, const QString &name) const
{
    if (FParamType != ptInteger)
        return QString();
    const qint64 n = ParamIntegerValue(value);
    // The byte capacity stays a limit even when the row allows more: with one byte and a MaxValue
    // of 1000, high remains 255 and 300 is refused. Low starts at 0, so negative numbers are
    // refused whatever MinValue says.
    qint64 low = 0, high = Capacity(length > 0 ? length : FParamLen);
    if (FHasRange) {
        low = qMax(low, FMinValue.toLongLong());
        high = qMin(high, FMaxValue.toLongLong());
    }
    return RangeProblem(name.isEmpty() ? FParamNo : name, n, low, high);
}

QString RangeProblem(const QString &name, qint64 value, qint64 low, qint64 high)
{
    if (value >= low && value <= high)
        return QString();
    return QStringLiteral("%1: %2 is outside %3..%4").arg(name).arg(value).arg(low).arg(high);
}

ByteString TDeviceParamItem::PCValueToDeviceValue(const QVariant &value, int length) const
{
    // A caller's length counts for integers only; other types keep FParamLen. The lower limit of 0
    // keeps the padding sizes below from going negative.
    const int len = qMax(0, length > 0 && FParamType == ptInteger ? length : FParamLen);
    switch (FParamType) {
    case ptByte: {
        ByteString b =
            value.typeId() == QMetaType::QByteArray ? value.toByteArray() : value.toString().toLatin1();
        // Cut to len, then filled with FF: "AB" in 4 bytes becomes 41 42 FF FF.
        b = b.left(len);
        return b + ByteString(len - b.size(), '\xFF');
    }
    case ptChar: {
        // Cut at a character, so that a double-byte character is never halved.
        const QByteArray charset = SystemCharset();
        const QString text = value.toString();
        ByteString b;
        for (qsizetype i = 0; i < text.size(); ++i) {
            // A surrogate pair is one character in two QChars and has to be converted together;
            // neither half can be encoded alone.
            const qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
            const ByteString c = UnicodeToAnsi(text.mid(i, n), charset);
            // Stops at the first character that does not fit, so a later, shorter one cannot slip
            // in after a gap. In 3 bytes, two double-byte characters leave the first one and a
            // space.
            if (b.size() + c.size() > len)
                break;
            b += c;
            i += n - 1;
        }
        return b + ByteString(len - b.size(), ' ');
    }
    case ptInteger: {
        // Must come before the bytes are built: the loop below keeps only the low len bytes and
        // would silently wrap a larger number.
        const QString why = CheckValueRange(value, len);
        if (!why.isEmpty())
            throw EParamRangeError(why.toStdString());
        const qint64 n = ParamIntegerValue(value);
        ByteString b(len, '\0');
        // Lowest byte goes last: 300 in two bytes is 01 2C. Stopping at 8 avoids a shift by 64
        // bits or more; bytes further left stay 0, which is right since n is not negative here.
        for (int i = 0; i < len && i < 8; ++i)
            b[len - 1 - i] = char((n >> (8 * i)) & 0xFF);
        return b;
    }
    case ptDate:
    case ptVersion:
    case ptSerialNum:
        break;
    }
    return ByteString();
}

// Replaces the item's texts instead of merging: if the file names a parameter twice, the later
// element wins. A bad IntValue raises midway, leaving the texts read up to that point.
void TDeviceParamItem::LoadValueResFromXMLNode(const QDomElement &node)
{
    ClearTexts();
    const QStringList &codes = ParamTextLanguageCodes();
    for (const QString &code : codes)
        if (node.hasAttribute(code))
            FLabels.insert(code, node.attribute(code));
    for (QDomElement child = node.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        // The mere presence of IsDesc makes the child a description, whatever the attribute says;
        // its IntValue is then not read.
        const bool isDesc = child.hasAttribute(QStringLiteral("IsDesc"));
        int value = 0;
        if (!isDesc) {
            bool ok = false;
            value = child.attribute(QStringLiteral("IntValue")).trimmed().toInt(&ok);
            if (!ok)
                throw EConvertError("'" + child.attribute(QStringLiteral("IntValue")).toStdString() +
                                    "' is not a valid integer value (IntValue of " + FParamNo.toStdString() +
                                    ")");
        }
        for (const QString &code : codes) {
            const QDomElement text = child.firstChildElement(code);
            // A language without its own element gets no entry, so lookups in that language show
            // the bare number.
            if (text.isNull())
                continue;
            if (isDesc)
                FDescs.insert(code, text.attribute(QStringLiteral("Desc")));
            else
                FValueTexts[code].append({value, text.attribute(QStringLiteral("Desc"))});
        }
    }
}

// ---- TDeviceParamTable --------------------------------------------------------

TDeviceParamItem *TDeviceParamTable::Params(int index) const
{
    return index >= 0 && index < ParamCount() ? FParams[size_t(index)].get() : nullptr;
}

// The hash holds positions, which stay valid because a table only ever appends. Of several items
// with the same ParamNo this finds the first.
TDeviceParamItem *TDeviceParamTable::FindParam(const QString &paramNo) const
{
    const auto it = FByNo.constFind(FoldKey(paramNo));
    return it == FByNo.constEnd() ? nullptr : FParams[size_t(*it)].get();
}

TDeviceParamItem *TDeviceParamTable::FindParamByIndex(int paramIndex) const
{
    for (const auto &p : FParams)
        if (p->FParamIndex == paramIndex)
            return p.get();
    return nullptr;
}

// FParamNo must be set before the call, as a later change does not reach the hash. A duplicate is
// still stored and reachable by position, but not through FindParam.
void TDeviceParamTable::AddParam(std::unique_ptr<TDeviceParamItem> item)
{
    const QString key = FoldKey(item->FParamNo);
    // ParamCount() is the new item's position only as long as this runs before push_back.
    if (!FByNo.contains(key))
        FByNo.insert(key, ParamCount());
    FParams.push_back(std::move(item));
}

// Appends to what is already there, so loading the same rows twice doubles the list. If a row
// raises, the items before it remain.
void TDeviceParamTable::LoadDetail(TMyADODataSet &detailData)
{
    for (detailData.First(); !detailData.Eof(); detailData.Next()) {
        auto item = std::make_unique<TDeviceParamItem>();
        item->BuildFromDataset(detailData);
        AddParam(std::move(item));
    }
}

// ---- TDeviceParamTableManager -------------------------------------------------

TDeviceParamTable *TDeviceParamTableManager::Tables(int index) const
{
    return index >= 0 && index < TableCount() ? FTables[size_t(index)].get() : nullptr;
}

// TableName must be final here because it is hashed now. TableID is compared afresh on each search
// and may be set afterwards.
void TDeviceParamTableManager::AddTable(std::unique_ptr<TDeviceParamTable> table)
{
    const QString key = FoldKey(table->TableName);
    if (!FByName.contains(key))
        FByName.insert(key, TableCount());
    FTables.push_back(std::move(table));
}

// Both go together: a position left in FByName would point past the end of FTables. All table and
// item pointers obtained earlier become invalid.
void TDeviceParamTableManager::Clear()
{
    FTables.clear();
    FByName.clear();
}

// IDs are compared exactly, with case, unlike table names.
TDeviceParamTable *TDeviceParamTableManager::FindTableByID(const QString &tableID) const
{
    for (const auto &t : FTables)
        if (t->TableID == tableID)
            return t.get();
    return nullptr;
}

TDeviceParamTable *TDeviceParamTableManager::FindTableByNo(const QString &tableName) const
{
    const auto it = FByName.constFind(FoldKey(tableName));
    return it == FByName.constEnd() ? nullptr : FTables[size_t(*it)].get();
}

TDeviceParamItem *TDeviceParamTableManager::FindParamItemByID(const QString &tableID,
                                                              const QString &paramNo) const
{
    const TDeviceParamTable *t = FindTableByID(tableID);
    return t ? t->FindParam(paramNo) : nullptr;
}

TDeviceParamItem *TDeviceParamTableManager::FindParamItemByNo(const QString &tableName,
                                                              const QString &paramNo) const
{
    const TDeviceParamTable *t = FindTableByNo(tableName);
    return t ? t->FindParam(paramNo) : nullptr;
}

TDeviceParamItem *TDeviceParamTableManager::FindParamItemByIndex(const QString &tableID, int paramIndex) const
{
    const TDeviceParamTable *t = FindTableByID(tableID);
    return t ? t->FindParamByIndex(paramIndex) : nullptr;
}

QVariant TDeviceParamTableManager::GetParamDefaultValueByIndex(const QString &tableID, int paramIndex) const
{
    const TDeviceParamItem *p = FindParamItemByIndex(tableID, paramIndex);
    return p ? p->FDefaultValue : QVariant();
}

// Shows the text alone, where FillCombox puts the number in front. An unknown table or parameter
// leaves the box empty, not with its former entries.
void TDeviceParamTableManager::FillComboxByIndex(const QString &tableID, int paramIndex,
                                                 TParamComboBox &combo) const
{
    combo.Clear();
    if (const TDeviceParamItem *p = FindParamItemByIndex(tableID, paramIndex))
        for (const TDeviceParamDispValueItem &item : p->DispValues(GetCurrLanguageCode()))
            combo.AddItem(item.Value, item.DispValue);
}

void TDeviceParamTableManager::FillCombox(const QString &tableID, const QString &paramNo,
                                          TParamComboBox &combo) const
{
    combo.Clear();
    const QString code = GetCurrLanguageCode();
    if (const TDeviceParamItem *p = FindParamItemByID(tableID, paramNo))
        for (const TDeviceParamDispValueItem &item : p->DispValues(code))
            combo.AddItem(item.Value, p->GetDispValueText(code, item.Value));
}

// Works on the entries already in the box, so fill it first. Tries the value, then the parameter's
// default, then the first entry. With entries 0, 1, 2 and default 1, value 7 selects index 1; with
// default 9 it selects index 0. An empty box gets -1.
void TDeviceParamTableManager::SetComboxValueIndexByIndex(const QString &tableID, int paramIndex, int value,
                                                          TParamComboBox &combo) const
{
    const TDeviceParamItem *p = FindParamItemByIndex(tableID, paramIndex);
    if (!p) {
        combo.SetItemIndex(-1);
        return;
    }
    auto indexOf = [&combo](int v) {
        for (int i = 0; i < combo.Count(); ++i)
            if (combo.ItemValue(i) == v)
                return i;
        return -1;
    };
    int index = indexOf(value);
    bool isInt = false;
    // A default that is no number, such as a date text, leaves isInt false, so the 0 that toInt
    // returns is not mistaken for a default.
    const int def = p->FDefaultValue.toInt(&isInt);
    if (index < 0 && isInt)
        index = indexOf(def);
    if (index < 0 && combo.Count() > 0)
        index = 0;
    combo.SetItemIndex(index);
}

void TDeviceParamTableManager::LoadParamTableLangRes(const QString &fileName)
{
    if (!QFileInfo::exists(fileName))
        return;
    const QDomDocument doc = ReadXmlFile(fileName);
    const QDomElement root = doc.documentElement();
    // A document with another root element is ignored without an error, just like a missing file.
    if (root.isNull() || root.tagName() != QLatin1String("Root"))
        return;
    for (QDomElement table = root.firstChildElement(); !table.isNull(); table = table.nextSiblingElement()) {
        const QString tableName = table.attribute(QStringLiteral("TableName"));
        // Elements are taken by their attributes, whatever their tag. One that names an unknown
        // table or parameter is skipped, so the file may describe more than is loaded.
        for (QDomElement param = table.firstChildElement(); !param.isNull();
             param = param.nextSiblingElement())
            if (TDeviceParamItem *item =
                    FindParamItemByNo(tableName, param.attribute(QStringLiteral("ParamName"))))
                item->LoadValueResFromXMLNode(param);
    }
}

TDeviceParamTableManager &DeviceParamTableManager()
{
    // Built on the first call, so it is ready even when another static object's constructor asks
    // for it.
    static TDeviceParamTableManager manager;
    return manager;
}
