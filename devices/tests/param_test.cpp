// Parameter values between the wire and the PC, the parameter text file,
// the combo-box helpers and the custom model names.
#include "dmbiz.h"
#include "dmxml.h"
#include "deviceparam.h"
#include "formatsettings.h"
#include "language.h"

#include "testprint.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringConverter>
#include <QTemporaryDir>

namespace {

ByteString Hex(const char *hex)
{
    return HexToBytes(QByteArray(hex)).value();
}

// No range is set here, so an integer built this way is limited only by what its byte length can
// hold. The default number serves tests that look at a single parameter and never search for it by
// name.
std::unique_ptr<TDeviceParamItem> Param(TParamType type, int len, const QString &no = QStringLiteral("P"))
{
    auto p = std::make_unique<TDeviceParamItem>();
    p->FParamType = type;
    p->FParamLen = len;
    p->FParamNo = no;
    return p;
}

// FHasRange has to be set together with the two limits, because it is what tells a declared range
// of 0 to 0 from no range.
std::unique_ptr<TDeviceParamItem> Ranged(int len, qint64 min, qint64 max)
{
    auto p = Param(ptInteger, len);
    p->FMinValue = min;
    p->FMaxValue = max;
    p->FHasRange = true;
    return p;
}

// Stands in for a window's combo box, so the fill and select helpers can be tested without a GUI.
// Items keep the order in which they were added, so a position in the list is also the index the
// helpers select.
class TFakeCombo : public TParamComboBox {
public:
    QList<QPair<int, QString>> Items;
    // Starts at -2, a value no helper is expected to set, so that a call which selects nothing
    // (-1) can be told from one that never reached SetItemIndex.
    int Index = -2;
    void Clear() override { Items.clear(); }
    void AddItem(int value, const QString &d) override { Items.append({value, d}); }
    int Count() const override { return int(Items.size()); }
    int ItemValue(int i) const override { return Items.at(i).first; }
    void SetItemIndex(int i) override { Index = i; }
};

// Opening with WriteOnly truncates, so a second call on the same path replaces the content. The
// file is closed when f goes out of scope, so the bytes are on disk before the loader opens it. A
// failed ASSERT leaves only this helper, and the calling test carries on.
void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray Utf16WithBom(const QString &text)
{
    QStringEncoder enc(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    return enc(text);
}

}  // namespace

// Integers are read unsigned with the high byte first: 0258 is 2 * 256 + 88 = 600, and FFFF is
// 65535, not -1. A version packs 5, 5 and 6 bits: 0841 is 00001 00001 000001, hence 1.1.1. When
// only 08 arrives, it counts as the high byte and the missing bits are zero, giving 1.0.0.
TEST(ParamValues, DeviceToPC)
{
    TFormatSettings fs;
    // A serial number takes its prefix from the first byte, yet that byte also counts in the
    // number: 010001 is 65536 + 1, padded to eight digits. Dates are day, month, year since 2000;
    // in FFEC0B the low five bits of FF give day 31 and EC gives month 12. Impossible dates become
    // empty text. For characters, blanks and control bytes around the text are dropped.
    const struct {
        TParamType Type;
        int Len;
        const char *Bytes;
        QVariant Expected;
    } cases[] = {
        {ptInteger, 1, "FF", qint64(255)},
        {ptInteger, 2, "FFFF", qint64(65535)},
        {ptInteger, 2, "0258", qint64(600)},
        {ptInteger, 3, "010203", qint64(66051)},
        {ptInteger, 4, "FFFFFFFF", qint64(4294967295LL)},
        // An integer answered shorter than its definition is the number its bytes give.
        {ptInteger, 2, "01", qint64(1)},
        {ptInteger, 2, "1E", qint64(30)},
        {ptInteger, 4, "0258", qint64(600)},
        {ptVersion, 2, "0000", QStringLiteral("0.0.0")},
        {ptVersion, 2, "FFFF", QStringLiteral("31.31.63")},
        {ptVersion, 2, "0841", QStringLiteral("1.1.1")},
        {ptVersion, 2, "08", QStringLiteral("1.0.0")},
        {ptSerialNum, 3, "010001", QStringLiteral("RW-00065537")},
        {ptSerialNum, 3, "02000A", QStringLiteral("PX-00131082")},
        {ptSerialNum, 3, "030000", QStringLiteral("B9-00196608")},
        {ptSerialNum, 3, "070001",
         QStringLiteral("?"
                        "?-00458753")},
        {ptDate, 3, "1F0C0B", DateToStr(QDate(2011, 12, 31), fs)},
        {ptDate, 3, "FFEC0B", DateToStr(QDate(2011, 12, 31), fs)},  // only the low bits count
        {ptDate, 3, "100D0B", QString()},                           // month 13
        {ptDate, 3, "00010B", QString()},                           // day 0
        {ptDate, 3, "1E020C", QString()},                           // 30 February
        {ptChar, 8, "2001414220000000", QStringLiteral("AB")},
        {ptByte, 2, "00FF", QVariant(Hex("00FF"))},
    };
    for (const auto &c : cases) {
        const auto p = Param(c.Type, c.Len);
        EXPECT_EQ(p->DeviceValueToPCValue(Hex(c.Bytes)), c.Expected) << c.Bytes;
    }
    // An integer of an unusual length keeps what the caller preset.
    EXPECT_EQ(Param(ptInteger, 5)->DeviceValueToPCValue(Hex("0102030405"), 7), QVariant(7));
}

// Text is padded with blanks (20) and raw bytes with FF up to the parameter length, and both are
// cut when longer. Integers go out high byte first with leading zeros, and a numeric text may
// carry a leading blank. Date, version and serial number have no way back to the device: the
// result is empty, even for well-formed text.
TEST(ParamValues, PCToDevice)
{
    const struct {
        TParamType Type;
        int Len;
        QVariant Value;
        const char *Bytes;
    } cases[] = {
        {ptChar, 8, QStringLiteral("AB"), "4142202020202020"},
        {ptChar, 8, QStringLiteral("ABCDEFGHIJ"), "4142434445464748"},
        {ptByte, 4, QVariant(Hex("0102")), "0102FFFF"},
        {ptByte, 2, QVariant(Hex("010203")), "0102"},
        {ptInteger, 2, 600, "0258"},
        {ptInteger, 2, QStringLiteral(" 600"), "0258"},
        {ptInteger, 1, 255, "FF"},
        {ptInteger, 4, qint64(4294967295LL), "FFFFFFFF"},
        {ptInteger, 6, 1, "000000000001"},
        {ptDate, 3, QStringLiteral("12-31-2011"), ""},
        {ptVersion, 2, QStringLiteral("1.1.1"), ""},
        {ptSerialNum, 3, QStringLiteral("RW-00000001"), ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(BytesToHex(Param(c.Type, c.Len)->PCValueToDeviceValue(c.Value)), QByteArray(c.Bytes))
            << c.Value.toString().toStdString();
}

// Two limits apply together: the declared range, if there is one, and what the byte length can
// hold. The last case shows why both are needed: 256 lies within 0 to 999 but does not fit in one
// byte.
TEST(ParamValues, OutOfRangeIsRefusedNeverWrapped)
{
    const struct {
        int Len;
        bool HasRange;
        qint64 Min, Max;
        qint64 Value;
        bool Accepted;
    } cases[] = {
        {1, false, 0, 0, 300, false},  // would have been sent as 2C
        {1, false, 0, 0, 256, false},  {1, false, 0, 0, 255, true},   {1, false, 0, 0, -1, false},
        {2, true, 6, 600, 5, false},   {2, true, 6, 600, 6, true},    {2, true, 6, 600, 600, true},
        {2, true, 6, 600, 601, false}, {1, true, 0, 999, 256, false},
    };
    for (const auto &c : cases) {
        auto p = c.HasRange ? Ranged(c.Len, c.Min, c.Max) : Param(ptInteger, c.Len);
        // CheckValueRange answers with a message, empty when the value is acceptable. It must
        // agree with PCValueToDeviceValue, which throws for the same values, so that a value
        // passed by the check can also be sent.
        EXPECT_EQ(p->CheckValueRange(c.Value).isEmpty(), c.Accepted) << c.Value;
        if (c.Accepted)
            EXPECT_EQ(p->PCValueToDeviceValue(c.Value).size(), c.Len);
        else
            EXPECT_THROW(p->PCValueToDeviceValue(c.Value), EParamRangeError) << c.Value;
    }
    // Text that is no number is a conversion error, kept apart from the range error so that
    // callers can tell the two cases.
    EXPECT_THROW(Param(ptInteger, 1)->PCValueToDeviceValue(QStringLiteral("abc")), EConvertError);
}

// Builds one table with two integer parameters in memory, without a database. The tests load text
// files from the temporary directory into it and then look up labels, values and defaults. Each
// test gets its own tables and directory, so nothing loaded by one is seen by another.
class ParamTextsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto table = std::make_unique<TDeviceParamTable>();
        table->TableID = QStringLiteral("000TD00003");
        table->TableName = QStringLiteral("GL");
        auto wait = Param(ptInteger, 2, QStringLiteral("CallWaitTime"));
        wait->FParamIndex = 25;
        wait->FDefaultValue = 60;
        // The table takes ownership and wait is empty afterwards, so its fields must be set before
        // this line. CallWaitTime goes in first and therefore sits at position 0, although its
        // parameter index 25 is the higher one.
        table->AddParam(std::move(wait));
        auto mode = Param(ptInteger, 1, QStringLiteral("GLWorkMode"));
        mode->FParamIndex = 24;
        mode->FDefaultValue = 2;
        table->AddParam(std::move(mode));
        Tables.AddTable(std::move(table));
        // The combo-box helpers take no language argument and use the current language, so it is
        // fixed here; otherwise the expected English texts would depend on what ran before.
        SetCurrLanguageIndex(Languages().IndexOfCode(QStringLiteral("ENU")));
    }
    TDeviceParamItem *Mode() { return Tables.FindParamItemByIndex(QStringLiteral("000TD00003"), 24); }
    QString File(const char *name) { return Dir.filePath(QLatin1String(name)); }

    QTemporaryDir Dir;
    TDeviceParamTableManager Tables;
};

TEST_F(ParamTextsTest, TextFileFillsLabelsDescriptionsAndValues)
{
    // The table is named in another case; elements other than Root are free.
    const QString xml = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-16\"?><Root>"
        "<Unknown TableName=\"NoSuchTable\"><P ParamName=\"CallWaitTime\" ENU=\"x\"/></Unknown>"
        "<T TableName=\"gl\">"
        "<P ParamName=\"NoSuchParam\" ENU=\"x\"/>"
        "<P ParamName=\"glworkmode\" ENU=\"Work mode\" DEU=\"Betriebsart\">"
        "<V IntValue=\"1\"><ENU Desc=\"Off\"/><DEU Desc=\"Aus\"/></V>"
        "<V IntValue=\"2\"><ENU Desc=\"On\"/></V>"
        "<V IntValue=\"3\"><DEU Desc=\"Nur deutsch\"/></V>"
        "<D IsDesc=\"\"><ENU Desc=\"How the unit works\"/></D>"
        "</P></T></Root>");
    // The bytes have to match the encoding named in the XML declaration, so the text is written as
    // UTF-16 with a byte order mark.
    WriteFile(File("QuorvinParam.dat"), Utf16WithBom(xml));
    Tables.LoadParamTableLangRes(File("QuorvinParam.dat"));
    TDeviceParamItem *p = Mode();
    EXPECT_EQ(p->GetDispLabel(QStringLiteral("ENU")), QStringLiteral("Work mode"));
    EXPECT_EQ(p->GetDispLabel(QStringLiteral("DEU")), QStringLiteral("Betriebsart"));
    EXPECT_EQ(p->GetDispLabel(QStringLiteral("FRA")), QString());
    EXPECT_EQ(p->GetDescLabel(QStringLiteral("ENU")), QStringLiteral("How the unit works"));
    EXPECT_EQ(p->GetDispValueText(QStringLiteral("ENU"), 2), QStringLiteral("2 - On"));
    // Value 3 has only a German text, so English shows the bare number, and the English list below
    // has two entries instead of three.
    EXPECT_EQ(p->GetDispValueText(QStringLiteral("ENU"), 3), QStringLiteral("3"));
    EXPECT_EQ(p->GetDispValueText(QStringLiteral("DEU"), 3), QStringLiteral("3 - Nur deutsch"));
    EXPECT_EQ(p->DispValues(QStringLiteral("ENU")).size(), 2);
    // The only text for CallWaitTime stands under a table name that does not exist, so it must not
    // reach the parameter of that name in GL.
    EXPECT_EQ(
        Tables.FindParamItemByIndex(QStringLiteral("000TD00003"), 25)->GetDispLabel(QStringLiteral("ENU")),
        QString());

    TFakeCombo combo;
    // Filling by index gives the description alone, "On", while filling by name further down puts
    // the number in front, "1 - Off". Both replace the earlier items.
    Tables.FillComboxByIndex(QStringLiteral("000TD00003"), 24, combo);
    ASSERT_EQ(combo.Count(), 2);
    EXPECT_EQ(combo.Items.at(1), qMakePair(2, QStringLiteral("On")));
    Tables.FillCombox(QStringLiteral("000TD00003"), QStringLiteral("GLWorkMode"), combo);
    EXPECT_EQ(combo.Items.at(0).second, QStringLiteral("1 - Off"));
    const struct {
        int Value;
        int Index;
    } picks[] = {{1, 0}, {2, 1}, {9, 1} /* the default 2 */};
    // The value is looked up among the items first, then the parameter's default. With items 1 and
    // 2, value 9 is not found, so the default 2 selects position 1.
    for (const auto &c : picks) {
        Tables.SetComboxValueIndexByIndex(QStringLiteral("000TD00003"), 24, c.Value, combo);
        EXPECT_EQ(combo.Index, c.Index) << c.Value;
    }
    // With neither 9 nor the default 7 in the list, the first item is selected.
    Mode()->FDefaultValue = 7;
    Tables.SetComboxValueIndexByIndex(QStringLiteral("000TD00003"), 24, 9, combo);
    EXPECT_EQ(combo.Index, 0);
    // An unknown parameter clears the selection, even though the combo still holds items.
    Tables.SetComboxValueIndexByIndex(QStringLiteral("000TD00003"), 99, 1, combo);
    EXPECT_EQ(combo.Index, -1);
    // A parameter without value texts still empties the combo, so items of the previous parameter
    // do not linger. The selection that follows finds no first item to fall back on and gives -1.
    Tables.FillComboxByIndex(QStringLiteral("000TD00003"), 25, combo);
    EXPECT_EQ(combo.Count(), 0);
    Tables.SetComboxValueIndexByIndex(QStringLiteral("000TD00003"), 25, 1, combo);
    EXPECT_EQ(combo.Index, -1);
}

// An absent file or one with another root element is passed over quietly and leaves the labels
// empty. Malformed XML, a document type declaration and too deep nesting each throw.
TEST_F(ParamTextsTest, MissingOrBadFiles)
{
    EXPECT_NO_THROW(Tables.LoadParamTableLangRes(File("absent.dat")));
    WriteFile(File("other.dat"),
              "<Other><T TableName=\"GL\"><P ParamName=\"GLWorkMode\" ENU=\"x\"/></T></Other>");
    Tables.LoadParamTableLangRes(File("other.dat"));
    EXPECT_EQ(Mode()->GetDispLabel(QStringLiteral("ENU")), QString());

    WriteFile(File("broken.dat"), "<Root><T TableName=\"GL\">");
    EXPECT_THROW(Tables.LoadParamTableLangRes(File("broken.dat")), EConvertError);
    WriteFile(File("dtd.dat"), "<!DOCTYPE Root [<!ENTITY a \"aaaa\">]><Root/>");
    EXPECT_THROW(Tables.LoadParamTableLangRes(File("dtd.dat")), EConvertError);
    // Forty nested elements below Root are well formed, so it is the depth alone that is refused,
    // with an error type of its own.
    WriteFile(File("deep.dat"),
              "<Root>" + QByteArray("<T>").repeated(40) + QByteArray("</T>").repeated(40) + "</Root>");
    EXPECT_THROW(Tables.LoadParamTableLangRes(File("deep.dat")), EXmlNestingError);

    // A bad IntValue stops the load; what came before stays.
    WriteFile(File("badint.dat"),
              "<Root><T TableName=\"GL\">"
              "<P ParamName=\"CallWaitTime\" ENU=\"Wait\"/>"
              "<P ParamName=\"GLWorkMode\" ENU=\"Mode\"><V IntValue=\"x\"><ENU Desc=\"?\"/></V></P>"
              "</T></Root>");
    EXPECT_THROW(Tables.LoadParamTableLangRes(File("badint.dat")), EConvertError);
    EXPECT_EQ(
        Tables.FindParamItemByIndex(QStringLiteral("000TD00003"), 25)->GetDispLabel(QStringLiteral("ENU")),
        QStringLiteral("Wait"));
}

// Table and parameter names match in any case, but a table ID must match exactly: 000td00003 finds
// nothing.
TEST_F(ParamTextsTest, LookupsIgnoreCaseOfNamesButNotOfKeys)
{
    EXPECT_EQ(Tables.FindTableByNo(QStringLiteral("gl")), Tables.Tables(0));
    EXPECT_EQ(Tables.FindTableByID(QStringLiteral("000td00003")), nullptr);
    EXPECT_EQ(
        Tables.FindParamItemByID(QStringLiteral("000TD00003"), QStringLiteral("CALLWAITTIME"))->FParamIndex,
        25);
    EXPECT_EQ(Tables.FindParamItemByNo(QStringLiteral("Gl"), QStringLiteral("glworkmode")), Mode());
    EXPECT_EQ(Tables.GetParamDefaultValueByIndex(QStringLiteral("000TD00003"), 25), QVariant(60));
    // Index 26 is not defined, so the default is an invalid QVariant, which callers can tell from
    // a real default such as 0.
    const QVariant none = Tables.GetParamDefaultValueByIndex(QStringLiteral("000TD00003"), 26);
    EXPECT_FALSE(none.isValid());
    // Positions run from 0 to 1 here; one past the end and a negative one both give null instead
    // of failing.
    EXPECT_EQ(Tables.Tables(0)->Params(2), nullptr);
    EXPECT_EQ(Tables.Tables(0)->Params(-1), nullptr);
}

TEST(CustomModels, FirstMatchingNameWithoutCase)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("QuorvinCusModel.ini"));
    // The byte order mark stands before the comment line, and a line without an equals sign makes
    // no entry. NV-R58 appears twice in different case, and the first entry wins for every
    // spelling.
    WriteFile(path, QByteArray("\xEF\xBB\xBF") +
                        "a comment line\r\nNV-R58=Gate Unit\r\nnv-r58=X\r\nQV-M10=Tower\r\n");
    TDM_BizObject biz;
    biz.LoadCusModeList(path);
    EXPECT_EQ(biz.GetCusModelName(QStringLiteral("NV-R58")), QStringLiteral("Gate Unit"));
    EXPECT_EQ(biz.GetCusModelName(QStringLiteral("nv-R58")), QStringLiteral("Gate Unit"));
    EXPECT_EQ(biz.GetCusModelName(QStringLiteral("qv-m10")), QStringLiteral("Tower"));
    // A model without a custom name comes back as it was asked for, so callers can show the result
    // directly.
    EXPECT_EQ(biz.GetCusModelName(QStringLiteral("QV-R10")), QStringLiteral("QV-R10"));
    EXPECT_EQ(biz.GetCusModelName(QStringLiteral("a comment line")), QStringLiteral("a comment line"));

    WriteFile(path, "nv-r58=X\n");
    // Loading replaces the list. If the entries were appended, the earlier "Gate Unit" would still
    // be found before "X".
    biz.LoadCusModeList(path);
    EXPECT_EQ(biz.GetCusModelName(QStringLiteral("NV-R58")), QStringLiteral("X"));
    // A missing file empties the list as well, so names from an earlier load do not survive it.
    biz.LoadCusModeList(dir.filePath(QStringLiteral("absent.ini")));
    EXPECT_TRUE(biz.CusModeList().isEmpty());
    EXPECT_EQ(biz.GetCusModelName(QStringLiteral("NV-R58")), QStringLiteral("NV-R58"));
}
