// Property access by name on a small object with properties of each kind.
#include "utils.h"

#include <gtest/gtest.h>

#include <QObject>

namespace {

// The MEMBER properties work on the public fields directly, so a test can set a field and read it
// by name, or write by name and look at the field. A class with Q_OBJECT in a .cpp file needs the
// moc include at the end of the file.
class TSample : public QObject {
    Q_OBJECT
public:
    // The tests use the ordinals: mdEdit is 1 and mdInsert is 2.
    enum TMode { mdBrowse, mdEdit, mdInsert };
    Q_ENUM(TMode)
    enum TOption { opNone = 0, opA = 1, opB = 2, opC = 4 };
    Q_DECLARE_FLAGS(TOptions, TOption)
    Q_FLAG(TOptions)

    Q_PROPERTY(QString CallState MEMBER callState)
    Q_PROPERTY(int Count MEMBER count)
    Q_PROPERTY(bool AllowEmpty MEMBER allowEmpty)
    Q_PROPERTY(TMode Mode MEMBER mode)
    Q_PROPERTY(TOptions Options READ getOptions WRITE setOptions)
    Q_PROPERTY(double Ratio MEMBER ratio)
    Q_PROPERTY(qint64 Big MEMBER big)
    Q_PROPERTY(QChar Letter MEMBER letter)
    Q_PROPERTY(QVariant Anything MEMBER anything)
    Q_PROPERTY(QObject *Buddy MEMBER buddy)
    Q_PROPERTY(QByteArray Raw MEMBER raw)
    Q_PROPERTY(int ReadOnly READ readOnly)

public:
    // The property has no WRITE or MEMBER part, so a setter must refuse it although its kind is an
    // ordinary integer.
    int readOnly() const { return 42; }
    TOptions getOptions() const { return options; }
    void setOptions(TOptions o) { options = o; }

    // Most start values differ from 0, false and empty, so a real read can be told from the
    // fallback for a missing property, and a refused write can be seen to have left the field
    // alone.
    QString callState = QStringLiteral("Browse");
    int count = 3;
    bool allowEmpty = true;
    TMode mode = mdEdit;
    TOptions options = opA;
    double ratio = 0.5;
    qint64 big = 1;
    QChar letter = QLatin1Char('x');
    QVariant anything;
    QObject *buddy = nullptr;
    QByteArray raw;
};
// Without these operators opA | opC would not give a TOptions that can be assigned to the field.
Q_DECLARE_OPERATORS_FOR_FLAGS(TSample::TOptions)

TEST(Props, KindsAndLookupWithoutCase)
{
    TSample s;
    struct Case {
        // A bool counts as an enumeration and a flags type as a set; QString and QByteArray have
        // different string kinds.
        const char *name;
        TTypeKind kind;
    } cases[] = {
        {"CallState", TTypeKind::tkLString},  {"callstate", TTypeKind::tkLString},
        {"COUNT", TTypeKind::tkInteger},      {"AllowEmpty", TTypeKind::tkEnumeration},
        {"Mode", TTypeKind::tkEnumeration},   {"Options", TTypeKind::tkSet},
        {"Ratio", TTypeKind::tkFloat},        {"Big", TTypeKind::tkInt64},
        {"Letter", TTypeKind::tkWChar},       {"Anything", TTypeKind::tkVariant},
        {"Buddy", TTypeKind::tkClass},        {"Raw", TTypeKind::tkString},
        {"objectName", TTypeKind::tkLString},  // inherited
        {"NoSuch", TTypeKind::tkUnknown},     {"", TTypeKind::tkUnknown},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GetPropKind(&s, QString::fromLatin1(c.name)), c.kind);
        // The two functions must agree: a property exists exactly when its kind is not tkUnknown.
        EXPECT_EQ(HasProp(&s, QString::fromLatin1(c.name)), c.kind != TTypeKind::tkUnknown);
    }
    EXPECT_FALSE(HasProp(nullptr, QStringLiteral("Count")));
    EXPECT_EQ(GetPropKind(nullptr, QStringLiteral("Count")), TTypeKind::tkUnknown);
}

TEST(Props, Getters)
{
    TSample s;
    QObject other;
    s.buddy = &other;
    EXPECT_TRUE(GetBoolProp(&s, QStringLiteral("allowempty")));
    s.allowEmpty = false;
    EXPECT_FALSE(GetBoolProp(&s, QStringLiteral("AllowEmpty")));
    EXPECT_TRUE(GetBoolProp(&s, QStringLiteral("Count")));  // ordinal not 0
    EXPECT_FALSE(GetBoolProp(&s, QStringLiteral("NoSuch")));
    EXPECT_FALSE(GetBoolProp(&s, QStringLiteral("CallState")));  // not ordinal

    EXPECT_EQ(GetIntProp(&s, QStringLiteral("count")), 3);
    EXPECT_EQ(GetIntProp(&s, QStringLiteral("Mode")), int(TSample::mdEdit));
    s.options = TSample::opA | TSample::opC;
    // Flags are read as their bits: opA | opC is 1 + 4 = 5.
    EXPECT_EQ(GetIntProp(&s, QStringLiteral("Options")), 5);
    EXPECT_EQ(GetIntProp(&s, QStringLiteral("Letter")), int('x'));
    EXPECT_EQ(GetIntProp(&s, QStringLiteral("ReadOnly")), 42);
    // A missing property reads as 0, the same as a stored 0; HasProp tells the two apart.
    EXPECT_EQ(GetIntProp(&s, QStringLiteral("NoSuch")), 0);
    EXPECT_EQ(GetIntProp(&s, QStringLiteral("Ratio")), 0);

    EXPECT_EQ(GetObjectProp(&s, QStringLiteral("buddy")), &other);
    // A property of another kind gives null as well, not its value taken as a pointer.
    EXPECT_EQ(GetObjectProp(&s, QStringLiteral("Count")), nullptr);
    EXPECT_EQ(GetObjectProp(&s, QStringLiteral("NoSuch")), nullptr);
}

TEST(Props, Setters)
{
    TSample s;
    EXPECT_TRUE(SetStrPropByName(&s, QStringLiteral("callstate"), QStringLiteral("Insert")));
    EXPECT_EQ(s.callState, QStringLiteral("Insert"));
    // The text is converted to the property's own type, here a QByteArray.
    EXPECT_TRUE(SetStrPropByName(&s, QStringLiteral("Raw"), QStringLiteral("ab")));
    EXPECT_EQ(s.raw, QByteArray("ab"));

    EXPECT_TRUE(SetOrdPropByName(&s, QStringLiteral("Count"), 17));
    EXPECT_EQ(s.count, 17);
    EXPECT_TRUE(SetOrdPropByName(&s, QStringLiteral("Mode"), 2));
    EXPECT_EQ(s.mode, TSample::mdInsert);
    // 6 is 2 + 4, that is opB and opC; the opA set at the start is replaced, not added to.
    EXPECT_TRUE(SetOrdPropByName(&s, QStringLiteral("Options"), 6));
    EXPECT_EQ(s.options, TSample::opB | TSample::opC);
    EXPECT_TRUE(SetOrdPropByName(&s, QStringLiteral("AllowEmpty"), 0));
    EXPECT_FALSE(s.allowEmpty);
    // A value beyond 32 bits shows that nothing is cut off on the way. The cast comes before the
    // shift, since an int cannot be shifted by 40.
    EXPECT_TRUE(SetOrdPropByName(&s, QStringLiteral("Big"), qint64(1) << 40));
    EXPECT_EQ(s.big, qint64(1) << 40);

    QObject other;
    // An object property takes the pointer as an integer, and 0 clears it.
    EXPECT_TRUE(SetOrdPropByName(&s, QStringLiteral("Buddy"), qint64(quintptr(&other))));
    EXPECT_EQ(s.buddy, &other);
    EXPECT_TRUE(SetOrdPropByName(&s, QStringLiteral("Buddy"), 0));
    EXPECT_EQ(s.buddy, nullptr);

    EXPECT_TRUE(SetFloatPropByName(&s, QStringLiteral("RATIO"), 2.25));
    EXPECT_DOUBLE_EQ(s.ratio, 2.25);
}

TEST(Props, SettersRefuseWithoutWriting)
{
    TSample s;
    EXPECT_FALSE(SetStrPropByName(&s, QStringLiteral("NoSuch"), QStringLiteral("x")));
    // Kinds are not converted into each other: "9" is not read as a number for Count, and the
    // float setter below refuses it too.
    EXPECT_FALSE(SetStrPropByName(&s, QStringLiteral("Count"), QStringLiteral("9")));
    EXPECT_EQ(s.count, 3);
    EXPECT_FALSE(SetOrdPropByName(&s, QStringLiteral("CallState"), 1));
    EXPECT_EQ(s.callState, QStringLiteral("Browse"));
    EXPECT_FALSE(SetOrdPropByName(&s, QStringLiteral("ReadOnly"), 1));
    EXPECT_FALSE(SetFloatPropByName(&s, QStringLiteral("Count"), 1.5));
    EXPECT_EQ(s.count, 3);
    // A null object is refused like a missing property.
    EXPECT_FALSE(SetFloatPropByName(nullptr, QStringLiteral("Ratio"), 1.5));
    EXPECT_DOUBLE_EQ(s.ratio, 0.5);
}

}  // namespace

#include "props_test.moc"
