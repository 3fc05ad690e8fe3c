#pragma once
// Parameter definitions of the device models (DM_ParamDefine and
// DM_ParamDefineDetails in memory), their texts per language from the
// parameter text file "QuorvinParam.dat", and the conversion of a value
// between its bytes on the wire and its form on the PC.

#include "utils.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <stdexcept>
#include <vector>

class QDomElement;
class TMyADODataSet;

enum TParamType { ptByte, ptChar, ptDate, ptInteger, ptVersion, ptSerialNum };

// From the ParamType text, exact and case-sensitive: "Byte", "Char",
// "Date", "DPT_Version", "DPT_SerialNum"; any other text is ptInteger.
TParamType ParamTypeFromText(const QString &text);

// An integer value the device cannot take: outside MinValue..MaxValue, or
// beyond what ParamLen bytes hold. It is refused, never wrapped.
class EParamRangeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An integer parameter's value as a number (a text is read as decimal);
// anything else raises EConvertError.
qint64 ParamIntegerValue(const QVariant &value);

// The language codes of the parameter text file, in the file's order.
const QStringList &ParamTextLanguageCodes();

struct TDeviceParamDispValueItem {
    int Value = 0;
    QString DispValue;
};
using TDeviceParamDispValueList = QList<TDeviceParamDispValueItem>;

class TDeviceParamItem {
public:
    int FParamLen = 0;  // bytes on the wire
    TParamType FParamType = ptInteger;
    QVariant FMinValue;
    bool FParamReadOnly = false;
    QString FGroupNo;
    QString FParamNo;  // short name, unique within its table
    QVariant FMaxValue;
    QString FParamID;
    int FParamIndex = 0;  // the index the device knows the parameter by
    QVariant FDefaultValue;
    // Integer parameters: whether the row gave a bound at all. Without one
    // the range is what FParamLen bytes hold.
    bool FHasRange = false;

    // ID, number, index, length and type, then range and default by type,
    // then group and read-only flag.
    void BuildFromDataset(const TMyADODataSet &data);

    QString GetDispLabel(const QString &langCode) const;
    QString GetDescLabel(const QString &langCode) const;
    // "2 - On" when the value has a text in that language, else "2".
    QString GetDispValueText(const QString &langCode, int value) const;
    // The value texts of a language in file order (empty when none).
    const TDeviceParamDispValueList &DispValues(const QString &langCode) const;

    // Bytes received -> PC value. preset is the result for an integer
    // parameter of a length other than 1 to 4. An integer answered with
    // fewer bytes than ParamLen is the number those bytes give.
    QVariant DeviceValueToPCValue(const ByteString &value, const QVariant &preset = QVariant()) const;
    // PC value -> bytes to send. Read-only types give empty bytes. An
    // integer outside the range raises EParamRangeError; a text that is no
    // integer raises EConvertError. length (integers only) replaces
    // ParamLen: the length the device itself answered with.
    ByteString PCValueToDeviceValue(const QVariant &value, int length = 0) const;
    // Empty when the value may be written (in length bytes, ParamLen when
    // 0), else why not, naming the parameter by name (ParamNo when empty).
    QString CheckValueRange(const QVariant &value, int length = 0, const QString &name = {}) const;

    // One parameter element of the text file (labels, descriptions, value
    // texts); a bad IntValue raises EConvertError.
    void LoadValueResFromXMLNode(const QDomElement &node);

    void SetDispLabel(const QString &langCode, const QString &text)
    {
        FLabels.insert(langCode.toUpper(), text);
    }
    void SetDescLabel(const QString &langCode, const QString &text)
    {
        FDescs.insert(langCode.toUpper(), text);
    }
    void AddDispValue(const QString &langCode, int value, const QString &text);
    void ClearTexts();

private:
    QHash<QString, TDeviceParamDispValueList> FValueTexts;  // language code -> value texts
    QHash<QString, QString> FLabels;
    QHash<QString, QString> FDescs;
};

// Empty when low <= value <= high, else "name: value is outside low..high".
QString RangeProblem(const QString &name, qint64 value, qint64 low, qint64 high);

class TDeviceParamTable {
public:
    QString TableName;
    QString TableNo;
    QString TableID;

    int ParamCount() const { return int(FParams.size()); }
    // By position (0-based), nullptr outside the range.
    TDeviceParamItem *Params(int index) const;
    // By ParamNo without case, nullptr when absent.
    TDeviceParamItem *FindParam(const QString &paramNo) const;
    // The first in list order with that index.
    TDeviceParamItem *FindParamByIndex(int paramIndex) const;
    // One definition per row, appended under its ParamNo.
    void LoadDetail(TMyADODataSet &detailData);
    void AddParam(std::unique_ptr<TDeviceParamItem> item);

private:
    std::vector<std::unique_ptr<TDeviceParamItem>> FParams;
    QHash<QString, int> FByNo;  // lower-case ParamNo -> first position
};

// A combo box the parameter texts fill (a widget adapter in the programs).
class TParamComboBox {
public:
    virtual ~TParamComboBox() = default;
    virtual void Clear() = 0;
    virtual void AddItem(int value, const QString &description) = 0;
    virtual int Count() const = 0;
    virtual int ItemValue(int index) const = 0;
    virtual void SetItemIndex(int index) = 0;  // -1 selects nothing
};

class TDeviceParamTableManager {
public:
    int TableCount() const { return int(FTables.size()); }
    TDeviceParamTable *Tables(int index) const;
    void AddTable(std::unique_ptr<TDeviceParamTable> table);
    void Clear();

    TDeviceParamTable *FindTableByID(const QString &tableID) const;
    // By TableName without case (the text file names tables this way).
    TDeviceParamTable *FindTableByNo(const QString &tableName) const;
    TDeviceParamItem *FindParamItemByID(const QString &tableID, const QString &paramNo) const;
    TDeviceParamItem *FindParamItemByNo(const QString &tableName, const QString &paramNo) const;
    TDeviceParamItem *FindParamItemByIndex(const QString &tableID, int paramIndex) const;
    // The default, or a null variant when there is no such parameter.
    QVariant GetParamDefaultValueByIndex(const QString &tableID, int paramIndex) const;

    // Combo boxes, with the current language's value texts.
    void FillComboxByIndex(const QString &tableID, int paramIndex, TParamComboBox &combo) const;
    void FillCombox(const QString &tableID, const QString &paramNo, TParamComboBox &combo) const;
    void SetComboxValueIndexByIndex(const QString &tableID, int paramIndex, int value,
                                    TParamComboBox &combo) const;

    // Reads "QuorvinParam.dat". A missing file loads nothing and is no
    // error; a malformed one raises EConvertError with the parser's message
    // (texts loaded before the fault stay).
    void LoadParamTableLangRes(const QString &fileName);

private:
    std::vector<std::unique_ptr<TDeviceParamTable>> FTables;
    QHash<QString, int> FByName;  // lower-case TableName -> first position
};

// The process-wide manager.
TDeviceParamTableManager &DeviceParamTableManager();
