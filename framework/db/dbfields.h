#pragma once
// The validated field classes of a TMyADODataSet: a field may be required,
// restricted to a sign, a range, a character class or its full length; its
// value may be hidden behind asterisks, shown through a code-to-text list,
// formatted as an amount, hidden when zero or rounded; a handler may inspect
// or replace every value before it is stored; a new record can take a
// default ("TODAY" and "NOW" for dates and times).
//
// Values are held in one form per kind: QString for texts and memos, qint64
// for integers, bool, double for floating-point and currency, QDate, QTime,
// QDateTime, QByteArray for bytes and blobs; null is a null QVariant.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

class TMyADODataSet;
class TField;

enum class TFieldType {
    ftUnknown,
    ftString,
    ftSmallint,
    ftInteger,
    ftWord,
    ftBoolean,
    ftFloat,
    ftCurrency,
    ftBCD,
    ftDate,
    ftTime,
    ftDateTime,
    ftBytes,
    ftVarBytes,
    ftAutoInc,
    ftBlob,
    ftMemo,
    ftGraphic,
    ftFmtMemo,
    ftParadoxOle,
    ftDBaseOle,
    ftTypedBinary,
    ftCursor,
    ftFixedChar,
    ftWideString,
    ftLargeint,
    ftADT,
    ftArray,
    ftReference,
    ftDataSet,
    ftOraBlob,
    ftOraClob,
    ftVariant,
    ftInterface,
    ftIDispatch,
    ftGuid,
    ftTimeStamp,
    ftFMTBcd,
    ftFixedWideChar,
    ftWideMemo,
    ftOraTimeStamp,
    ftOraInterval,
    ftLongWord,
    ftShortint,
    ftByte,
    ftExtended,
    ftConnection,
    ftParams,
    ftStream,
    ftTimeStampOffset,
    ftObject,
    ftSingle
};
QString FieldTypeName(TFieldType type);
bool IsBlobLike(TFieldType type);  // left out of logs and descriptions

enum class TFieldKind { fkData, fkCalculated, fkLookup };
enum class TZeroType { gtGE, gtGT, gtLE, gtLT, gtNE, gtEQ, gtNone };
enum class TFieldCharType { ctNone, ctDigitalAndAlpha, ctDigital, ctAlpha };

using TFieldCheckEvent = std::function<void(TField *sender, QVariant &value)>;
using TFieldNotifyEvent = std::function<void(TField *sender)>;

// The sign rule of the numeric fields; raises the rule's message.
void CheckZeroRule(TZeroType rule, double value, const QString &label);

class TField {
public:
    explicit TField(TFieldType type);
    virtual ~TField();
    TField(const TField &) = delete;
    TField &operator=(const TField &) = delete;

    // ---- identity and platform properties
    TFieldType DataType() const { return FDataType; }
    TMyADODataSet *DataSet() const { return FDataSet; }
    int Index() const { return FIndex; }
    QString FieldName;
    QString DisplayLabel;  // empty: the field name
    QString DisplayName() const { return DisplayLabel.isEmpty() ? FieldName : DisplayLabel; }
    // Whether grids, prints and exports show the field at all (a key, a
    // password hash, SYS_TSP stay off); CanVisible only masks the value.
    bool Visible = true;
    int Size = 0;
    TFieldKind FieldKind = TFieldKind::fkData;
    QString KeyFields;  // lookup fields: the data set's field that decides can-modify
    bool ReadOnly = false;
    bool Required = false;
    bool InUpdate = true;  // written by a write-back
    QString DefaultExpression;
    TFieldNotifyEvent OnChange;

    // ---- common own properties
    bool AllowEmpty = true;
    bool CanVisible = true;
    bool EditReadOnly = false;
    bool IsDisplayField = false;
    TFieldCheckEvent BeforeAssignValue;
    QString MoreInfoFormName, MoreInfoKeyFieldName;
    std::function<void(TField *)> OnMoreInfo;
    // Which own properties a class publishes (the data set asks before it
    // applies a rule).
    virtual bool HasAllowEmpty() const { return true; }
    virtual bool IsNumeric() const { return false; }
    virtual TZeroType SignRule() const { return TZeroType::gtNone; }
    virtual bool CheckedBeforePost() const { return false; }
    virtual bool TakesDefault() const { return false; }

    // ---- value access
    QVariant Value() const;
    void SetValue(const QVariant &value);
    bool IsNull() const { return Value().isNull(); }
    void Clear();
    virtual QString AsString() const;
    virtual void SetAsString(const QString &text);
    virtual qint64 AsInteger() const;
    virtual void SetAsInteger(qint64 value);
    virtual double AsFloat() const;
    virtual void SetAsFloat(double value);
    virtual double AsCurrency() const { return AsFloat(); }
    virtual void SetAsCurrency(double value) { SetAsFloat(value); }
    virtual bool AsBoolean() const;
    virtual void SetAsBoolean(bool value);
    virtual QDateTime AsDateTime() const;
    virtual void SetAsDateTime(const QDateTime &value);
    QByteArray AsBytes() const { return Value().toByteArray(); }
    QString DisplayText() const { return GetText(true); }
    QString Text() const { return GetText(false); }
    void SetText(const QString &text) { SetAsString(text); }
    virtual bool CanModify() const;

    // The checks of a value before it is stored (the handler may replace
    // it); the data set runs it on every field before a post.
    virtual void CheckField(QVariant &value);
    virtual void AssignDefaultValue() {}

    // The value in the field's own form (used when rows are read).
    virtual QVariant Normalize(const QVariant &value) const;

protected:
    virtual QString GetText(bool displayText) const;
    // Stores without the class's rules (the platform's data write).
    void SetData(const QVariant &value);
    virtual void SetVarValue(const QVariant &value);
    void RunHandler(QVariant &value);
    QString Stars(int count) const { return QString(count, QLatin1Char('*')); }

private:
    friend class TMyADODataSet;
    TFieldType FDataType;
    TMyADODataSet *FDataSet = nullptr;
    int FIndex = -1;
};

// ---- texts ------------------------------------------------------------------
class TMyStringField : public TField {
public:
    explicit TMyStringField(TFieldType type = TFieldType::ftString) : TField(type) {}
    TFieldCharType CharType = TFieldCharType::ctNone;
    bool FullInput = false;
    QStringList DisplayValues;  // Name=Value lines
    bool MultiValue = false;

    void SetAsString(const QString &text) override;
    void CheckField(QVariant &value) override;
    void AssignDefaultValue() override;
    bool CheckedBeforePost() const override { return true; }
    bool TakesDefault() const override { return true; }
    QVariant Normalize(const QVariant &value) const override;

protected:
    QString GetText(bool displayText) const override;
    void SetVarValue(const QVariant &value) override { SetAsString(value.toString()); }
};

class TMyWideStringField : public TMyStringField {
public:
    explicit TMyWideStringField(TFieldType type = TFieldType::ftWideString) : TMyStringField(type) {}
    bool CheckedBeforePost() const override { return false; }
    bool TakesDefault() const override { return false; }
};

// ---- integers ---------------------------------------------------------------
class TMyIntegerFamily : public TField {
public:
    using TField::TField;
    TZeroType GEZero = TZeroType::gtNone;
    bool ZeroHide = true;
    QString DisplayFormat;
    qint64 MinValue = 0, MaxValue = 0;

    bool IsNumeric() const override { return true; }
    TZeroType SignRule() const override { return GEZero; }
    bool CheckedBeforePost() const override { return true; }
    bool TakesDefault() const override { return true; }
    void CheckField(QVariant &value) override;
    void SetAsInteger(qint64 value) override;
    void SetAsFloat(double value) override { SetAsInteger(qRound64(value)); }
    void SetAsString(const QString &text) override;
    QString AsString() const override;
    void AssignDefaultValue() override;
    QVariant Normalize(const QVariant &value) const override;

protected:
    virtual qint64 TypeMin() const { return INT32_MIN; }
    virtual qint64 TypeMax() const { return INT32_MAX; }
    virtual bool CheckRange() const { return true; }
    virtual bool Accepts64BitText() const { return false; }
    virtual int StarCount() const { return 8; }
    virtual bool ZeroHideInEditText() const { return true; }
    virtual bool UsesDisplayFormat() const { return true; }
    QString GetText(bool displayText) const override;
    void SetVarValue(const QVariant &value) override;
};

class TMySmallintField : public TMyIntegerFamily {
public:
    TMySmallintField() : TMyIntegerFamily(TFieldType::ftSmallint) {}

protected:
    qint64 TypeMin() const override { return -32768; }
    qint64 TypeMax() const override { return 32767; }
    int StarCount() const override { return 4; }
    bool ZeroHideInEditText() const override { return false; }
    bool UsesDisplayFormat() const override { return false; }
};

class TMyIntegerField : public TMyIntegerFamily {
public:
    explicit TMyIntegerField(TFieldType type = TFieldType::ftInteger) : TMyIntegerFamily(type) {}
    bool TakesDefault() const override { return false; }
    // The column holds 64 bits (an SQLite integer): the type's range and
    // texts are those of a large integer; the field stays an integer field.
    bool Holds64Bits = false;

protected:
    qint64 TypeMin() const override { return Holds64Bits ? INT64_MIN : TMyIntegerFamily::TypeMin(); }
    qint64 TypeMax() const override { return Holds64Bits ? INT64_MAX : TMyIntegerFamily::TypeMax(); }
    bool Accepts64BitText() const override { return Holds64Bits; }
};

class TMyWordField : public TMyIntegerFamily {
public:
    TMyWordField() : TMyIntegerFamily(TFieldType::ftWord) { AllowEmpty = false; }

protected:
    qint64 TypeMin() const override { return 0; }
    qint64 TypeMax() const override { return 65535; }
    int StarCount() const override { return 5; }
};

class TMyAutoIncField : public TMyIntegerFamily {
public:
    TMyAutoIncField() : TMyIntegerFamily(TFieldType::ftAutoInc) {}
    bool CheckedBeforePost() const override { return false; }
    bool TakesDefault() const override { return false; }
};

class TMyLargeIntField : public TMyIntegerFamily {
public:
    TMyLargeIntField() : TMyIntegerFamily(TFieldType::ftLargeint) {}

protected:
    qint64 TypeMin() const override { return INT64_MIN; }
    qint64 TypeMax() const override { return INT64_MAX; }
    bool CheckRange() const override { return false; }
    bool Accepts64BitText() const override { return true; }
    bool UsesDisplayFormat() const override { return false; }
};

// ---- floating point ---------------------------------------------------------
class TMyFloatFamily : public TField {
public:
    using TField::TField;
    TZeroType GEZero = TZeroType::gtNone;
    bool ZeroHide = true;
    QString DisplayFormat;
    QString NumericType;
    int RoundPrecision = -1;
    double MinValue = 0, MaxValue = 0;

    bool IsNumeric() const override { return true; }
    TZeroType SignRule() const override { return GEZero; }
    bool CheckedBeforePost() const override { return true; }
    bool TakesDefault() const override { return true; }
    void CheckField(QVariant &value) override;
    void SetAsFloat(double value) override;
    double AsFloat() const override;
    void SetAsInteger(qint64 value) override { SetAsFloat(double(value)); }
    qint64 AsInteger() const override { return qRound64(AsFloat()); }
    void SetAsString(const QString &text) override;
    QString AsString() const override;
    void AssignDefaultValue() override;
    QVariant Normalize(const QVariant &value) const override;

protected:
    enum class TTrim { Right, Both };
    virtual TTrim TrimKind() const { return TTrim::Both; }
    virtual bool AmountWhenNoFormat() const { return false; }
    QString GetText(bool displayText) const override;
    void SetVarValue(const QVariant &value) override { SetAsFloat(value.toDouble()); }
};

class TMyFloatField : public TMyFloatFamily {
public:
    explicit TMyFloatField(TFieldType type = TFieldType::ftFloat) : TMyFloatFamily(type) {}

protected:
    TTrim TrimKind() const override { return TTrim::Right; }
};

class TMyCurrencyField : public TMyFloatFamily {
public:
    TMyCurrencyField() : TMyFloatFamily(TFieldType::ftCurrency) {}
};

class TMyBCDField : public TMyFloatFamily {
public:
    TMyBCDField() : TMyFloatFamily(TFieldType::ftBCD) { DisplayFormat = QStringLiteral("%n"); }
    QString AsString() const override;

protected:
    bool AmountWhenNoFormat() const override { return true; }
};

class TMyFMTBCDField : public TField {
public:
    TMyFMTBCDField() : TField(TFieldType::ftFMTBcd) {}
    bool HasAllowEmpty() const override { return false; }
    QVariant Normalize(const QVariant &value) const override;
};

// ---- Boolean ----------------------------------------------------------------
class TMyBooleanField : public TField {
public:
    TMyBooleanField();
    QString CustomDisplayTrue, CustomDisplayFalse;

    void SetAsBoolean(bool value) override;
    void SetAsString(const QString &text) override;
    QString AsString() const override;
    bool TakesDefault() const override { return true; }
    void AssignDefaultValue() override;
    void CheckField(QVariant &value) override { RunHandler(value); }
    QVariant Normalize(const QVariant &value) const override;

protected:
    QString GetText(bool displayText) const override;
    void SetVarValue(const QVariant &value) override { SetAsBoolean(value.toBool()); }
};

// ---- dates and times --------------------------------------------------------
class TMyDateTimeFamily : public TField {
public:
    using TField::TField;
    bool CheckedBeforePost() const override { return true; }
    bool TakesDefault() const override { return true; }
    void CheckField(QVariant &value) override { RunHandler(value); }
    void SetAsDateTime(const QDateTime &value) override;
    void AssignDefaultValue() override;
    QVariant Normalize(const QVariant &value) const override;
    QString AsString() const override { return GetText(false); }

protected:
    QString GetText(bool displayText) const override;
    void SetVarValue(const QVariant &value) override;
};

class TMyDateField : public TMyDateTimeFamily {
public:
    TMyDateField() : TMyDateTimeFamily(TFieldType::ftDate) {}
    void SetAsString(const QString &text) override;
};

class TMyTimeField : public TMyDateTimeFamily {
public:
    TMyTimeField() : TMyDateTimeFamily(TFieldType::ftTime) {}
    void SetAsString(const QString &text) override;
};

class TMyDateTimeField : public TMyDateTimeFamily {
public:
    TMyDateTimeField() : TMyDateTimeFamily(TFieldType::ftDateTime) {}
    void SetAsString(const QString &text) override;
};

// ---- bytes, blobs, memos ----------------------------------------------------
class TMyBinaryFamily : public TField {
public:
    using TField::TField;
    void SetAsString(const QString &text) override;
    QString AsString() const override;
    QVariant Normalize(const QVariant &value) const override;

protected:
    QString GetText(bool displayText) const override;
    void SetVarValue(const QVariant &value) override;
};

class TMyBytesField : public TMyBinaryFamily {
public:
    explicit TMyBytesField(TFieldType type = TFieldType::ftBytes) : TMyBinaryFamily(type) {}
    bool TakesDefault() const override { return true; }
    void AssignDefaultValue() override;
};

class TMyVarBytesField : public TMyBytesField {
public:
    TMyVarBytesField() : TMyBytesField(TFieldType::ftVarBytes) {}
};

class TMyBlobField : public TMyBinaryFamily {
public:
    explicit TMyBlobField(TFieldType type = TFieldType::ftBlob) : TMyBinaryFamily(type) {}
};

class TMyGraphicField : public TMyBlobField {
public:
    TMyGraphicField() : TMyBlobField(TFieldType::ftGraphic) {}
};

class TMyMemoField : public TField {
public:
    explicit TMyMemoField(TFieldType type = TFieldType::ftMemo) : TField(type) {}
    void SetAsString(const QString &text) override;
    QVariant Normalize(const QVariant &value) const override;

protected:
    QString GetText(bool displayText) const override;
    void SetVarValue(const QVariant &value) override { SetAsString(value.toString()); }
};

class TMyWideMemoField : public TMyMemoField {
public:
    TMyWideMemoField() : TMyMemoField(TFieldType::ftWideMemo) {}
};

// The field class for a column type; nullptr for a type with none.
TField *CreateFieldForType(TFieldType type);

// A format text with one argument in the classic style: %[-][width][.prec]
// followed by d, u, x, n, f, m, e, g or s. Literal text is kept; "%%" is one
// '%'. Throws EConvertError for a text that is no valid format for it.
QString FormatOneArg(const QString &format, const QVariant &arg);
