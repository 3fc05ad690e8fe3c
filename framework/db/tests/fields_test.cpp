// Field classes and key generation, on in-memory data sets.
#include "dbdataset.h"
#include "dberrortext.h"
#include "dbstrings.h"
#include "dbtestenv.h"
#include "formatsettings.h"
#include "utils.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {
// Field conversions also raise plain exceptions: their text counts too.
QString Message(const std::function<void()> &fn)
{
    // DbErrorMessage turns an EDatabaseError into its text and lets other exceptions out, so the
    // handler here sees only those. What does not derive from std::exception still leaves this
    // function.
    try {
        return DbErrorMessage(fn);
    } catch (const std::exception &e) {
        return QString::fromStdString(e.what());
    }
}

// Columns are made from the fields present when Open runs, so a test adds its fields first, then
// calls Open, and only then sets values. The pointers Add returns are used only while the TMemSet
// lives.
struct TMemSet {
    TMyADODataSet ds;
    template <class F>
    F *Add(const QString &name, int size = 0)
    {
        return ds.AddField<F>(name, size);
    }
    void Open()
    {
        // Append follows at once, so the tests can set fields directly; the row is never posted
        // unless a test does so itself.
        ds.CreateDataSet();
        ds.Append();
    }
};
}  // namespace

TEST(RecordKeys, Base36TableAndSeries)
{
    // Five base-36 digits hold 0 to 60466175, as 36^5 is 60466176; that number and negative ones
    // give all zeros. 50000 is 1*46656 + 2*1296 + 20*36 + 32, and with A for 10, 20 is K and 32 is
    // W: "012KW".
    const struct {
        qint64 v;
        int n;
        const char *text;
    } cases[] = {{0, 5, "00000"},        {35, 5, "0000Z"},       {36, 5, "00010"}, {50000, 5, "012KW"},
                 {60466175, 5, "ZZZZZ"}, {60466176, 5, "00000"}, {-1, 5, "00000"}, {36, 3, "010"}};
    for (const auto &c : cases)
        EXPECT_EQ(IntToBase36(c.v, c.n), QByteArray(c.text)) << c.v;
    // A key is the master number in five base-36 digits followed by a five-character serial part.
    // The master number outlives the call, so the test sets it before it asks for any key.
    SetMasterKey(1);
    EXPECT_EQ(GetNextRecordKey(), QByteArray("0000100001"));
    EXPECT_EQ(GetNextRecordKey(), QByteArray("0000100002"));
    // A new master number starts the serial part over: the last key ended in 00002, the next one
    // ends in 00001.
    SetMasterKey(50000);
    EXPECT_EQ(GetNextRecordKey(), QByteArray("012KW00001"));
    // A master number outside the key space would repeat earlier keys.
    EXPECT_THROW(SetMasterKey(RecordKeySpace), EDatabaseError);
    EXPECT_THROW(SetMasterKey(-3), EDatabaseError);
    // A refused number leaves the former one in force, so later keys would still begin with 012KW.
    EXPECT_EQ(GetMasterKey(), 50000);
}

TEST(Fields, StringTrimsAndChecksIncomingValue)
{
    TMemSet m;
    auto *s = m.Add<TMyStringField>("Code", 10);
    auto *full = m.Add<TMyStringField>("CardNo", 10);
    full->FullInput = true;
    auto *digits = m.Add<TMyStringField>("Digits", 10);
    digits->CharType = TFieldCharType::ctDigital;
    m.Open();
    // Blanks are trimmed before the value is stored, and a text with nothing left becomes null
    // rather than an empty string.
    s->SetAsString(QStringLiteral("   "));
    EXPECT_TRUE(s->IsNull());
    s->SetAsString(QStringLiteral("ab  "));
    EXPECT_EQ(s->Value().toString(), QStringLiteral("ab"));

    // FullInput demands the whole field size, here 10 characters, but an empty text passes: the
    // call would throw and fail the test otherwise. Nine characters are refused.
    full->SetAsString(QString());
    full->SetAsString(QStringLiteral("0123456789"));
    EXPECT_EQ(Message([&] { full->SetAsString(QStringLiteral("012345678")); }),
              QStringLiteral("Field [CardNo] Insufficient digits or chars"));
    EXPECT_EQ(full->AsString(), QStringLiteral("0123456789"));  // the refused text is not stored

    // ctDigital refuses the whole text for a single letter; it does not drop the letter and keep
    // "12".
    EXPECT_EQ(Message([&] { digits->SetAsString(QStringLiteral("12a")); }),
              QStringLiteral("Field [Digits] Illegal char included"));
    digits->SetAsString(QStringLiteral("123"));
    EXPECT_EQ(digits->AsString(), QStringLiteral("123"));

    // The stored value is "ab", yet ten stars are shown, so the mask does not give away the length
    // of the value.
    s->CanVisible = false;
    EXPECT_EQ(s->DisplayText(), QString(10, QLatin1Char('*')));
    s->CanVisible = true;
    // Each entry pairs a stored value with the text shown for it, split at the equals sign. Only
    // DisplayText goes through this list.
    s->DisplayValues = {QStringLiteral("ab=Alpha Beta"), QStringLiteral("c=Gamma")};
    EXPECT_EQ(s->DisplayText(), QStringLiteral("Alpha Beta"));
    s->SetAsString(QStringLiteral("ab,c,x"));
    // With MultiValue each part between commas is looked up by itself. "ab" and "c" are found; "x"
    // has no entry and yields an empty part, which leaves the trailing comma.
    s->MultiValue = true;
    EXPECT_EQ(s->DisplayText(), QStringLiteral("Alpha Beta,Gamma,"));
}

TEST(Fields, IntegerRangeFormatAndText)
{
    TMemSet m;
    auto *small = m.Add<TMySmallintField>("Small");
    auto *i = m.Add<TMyIntegerField>("Count");
    auto *never = m.Add<TMyIntegerField>("Never");
    // Only the lower bound is set, and even 1 and 100, which meet it, are refused below. The float
    // test sets both bounds and gets a value through.
    never->MinValue = 1;
    auto *big = m.Add<TMyLargeIntField>("Big");
    m.Open();
    // 40000 lies above 32767, the largest signed 16-bit number. No MinValue or MaxValue is set
    // here, so the limit comes from the field type.
    EXPECT_EQ(Message([&] { small->SetAsInteger(40000); }),
              QStringLiteral("Field [Small] illegal range of input"));
    for (qint64 v : {qint64(-5), qint64(0), qint64(1), qint64(100)})
        EXPECT_EQ(Message([&] { never->SetAsInteger(v); }),
                  QStringLiteral("Field [Never] illegal range of input"))
            << v;
    // A text that is no number fails with its own message, not with the range message.
    EXPECT_EQ(Message([&] { i->SetAsString(QStringLiteral("12a")); }),
              QStringLiteral("Wrong format digits!"));
    // An empty text clears an integer field to null; it is not read as zero.
    i->SetAsString(QString());
    EXPECT_TRUE(i->IsNull());
    // A zero in a TMyIntegerField reads as an empty text in both AsString and DisplayText. To tell
    // it from null, a caller has to look at the value or at IsNull.
    i->SetAsInteger(0);
    EXPECT_EQ(i->AsString(), QString());
    EXPECT_EQ(i->DisplayText(), QString());
    small->SetAsInteger(0);
    // Text and DisplayText differ for the same stored zero: the first gives "0", the second stays
    // empty.
    EXPECT_EQ(small->Text(), QStringLiteral("0"));
    EXPECT_EQ(small->DisplayText(), QString());
    // The format follows printf: the precision in %.3d pads 7 with zeros to 007, and the text
    // before it is kept.
    i->DisplayFormat = QStringLiteral("No.%.3d");
    i->SetAsInteger(7);
    EXPECT_EQ(i->DisplayText(), QStringLiteral("No.007"));
    // 64-bit texts are read whole.
    big->SetAsString(QStringLiteral("9000000000"));
    // 9000000000 is more than 32 bits can hold (4294967295 at most), so a narrower step on the way
    // would change the number.
    EXPECT_EQ(big->AsInteger(), 9000000000LL);
    // The sign rule is checked when a value is set. The same field took a zero above, before gtGT
    // was in force.
    i->GEZero = TZeroType::gtGT;
    EXPECT_EQ(Message([&] { i->SetAsInteger(0); }), QStringLiteral("Field [Count] must large than zero"));
}

TEST(Fields, FloatRoundingAndAmounts)
{
    TMemSet m;
    auto *f = m.Add<TMyFloatField>("Price");
    auto *c = m.Add<TMyCurrencyField>("Amount");
    m.Open();
    f->RoundPrecision = 2;
    // Rounding happens on assignment: 1.236 becomes 1.24 in AsFloat and in Value alike, so it is
    // not merely a matter of display.
    f->SetAsFloat(1.236);
    EXPECT_DOUBLE_EQ(f->AsFloat(), 1.24);
    EXPECT_DOUBLE_EQ(f->Value().toDouble(), 1.24);
    // The range checks below turn on the fourth decimal, so the two-decimal rounding is lifted
    // before them.
    f->RoundPrecision = -1;
    // Both field types know the name %Price and give two decimals with a thousands separator, but
    // the float field pads the text on the left and the currency field does not.
    f->DisplayFormat = QStringLiteral("%Price");
    f->SetAsFloat(1234.5);
    EXPECT_EQ(f->DisplayText(), QStringLiteral("          1,234.50"));
    c->DisplayFormat = QStringLiteral("%Price");
    c->SetAsFloat(1234.5);
    EXPECT_EQ(c->DisplayText(), QStringLiteral("1,234.50"));
    EXPECT_EQ(Message([&] { f->SetAsString(QStringLiteral("x1")); }), QStringLiteral("Illegal input!"));
    f->MinValue = 1;
    f->MaxValue = 10;
    // The bounds are compared at four decimals: 10.0001 is still above 10 there, while 10.00004
    // counts as 10.
    EXPECT_EQ(Message([&] { f->SetAsFloat(10.0001); }),
              QStringLiteral("Field [Price] illegal range of input"));
    f->SetAsFloat(10.00004);  // equal at four decimals
}

TEST(Fields, BooleanTexts)
{
    TMemSet m;
    auto *b = m.Add<TMyBooleanField>("Downloaded");
    m.Open();
    for (const char *t : {"y", "1", "t", "true", "TRUE", "Yes"}) {
        // The opposite value goes in first, so a text that was silently ignored would leave false
        // behind and fail the check.
        b->SetAsBoolean(false);
        b->SetAsString(QString::fromLatin1(t));
        EXPECT_TRUE(b->AsBoolean()) << t;
    }
    for (const char *t : {"n", "0", "f", "false", "No"}) {
        b->SetAsBoolean(true);
        b->SetAsString(QString::fromLatin1(t));
        EXPECT_FALSE(b->AsBoolean()) << t;
    }
    // A refused text changes nothing: the field keeps the false that the last round of the loop
    // stored, as the next two checks show.
    EXPECT_EQ(Message([&] { b->SetAsString(QStringLiteral("maybe")); }), QStringLiteral("Illegal input!"));
    EXPECT_EQ(b->AsString(), QStringLiteral("False"));
    EXPECT_EQ(b->DisplayText(), QStringLiteral("No"));
    // Null has a display text of its own, distinct from the "No" of a stored false.
    b->Clear();
    EXPECT_EQ(b->DisplayText(), QStringLiteral("Null"));
}

TEST(Fields, DatesDefaultsAndEditReadOnly)
{
    TMyADODataSet ds;
    auto *d = ds.AddField<TMyDateField>("AddDate");
    // The default is filled in when a row is appended, so the expression has to be set before
    // Append.
    d->DefaultExpression = QStringLiteral("today");
    auto *key = ds.AddField<TMyStringField>("CardNo", 10);
    // EditReadOnly guards existing records only: the new row below takes "A1", while after Post
    // and Edit the same field refuses "B2".
    key->EditReadOnly = true;
    auto *w = ds.AddField<TMyWordField>("Level");
    ds.CreateDataSet();
    ds.Append();
    EXPECT_EQ(d->Value().toDate(), QDate::currentDate());
    d->SetAsDateTime(QDateTime(QDate(1899, 12, 30), QTime(0, 0)));  // the zero date changes nothing
    EXPECT_EQ(d->Value().toDate(), QDate::currentDate());
    key->SetAsString(QStringLiteral("A1"));
    // A word field made without a resource is required.
    EXPECT_EQ(Message([&] { ds.Post(); }), QStringLiteral("Please input field [Level]"));
    w->SetAsInteger(3);
    ds.Post();
    ds.Edit();
    // Any error will do here; the text of the refusal is not pinned down.
    EXPECT_NE(Message([&] { key->SetAsString(QStringLiteral("B2")); }), QStringLiteral("<no error>"));
    EXPECT_EQ(key->AsString(), QStringLiteral("A1"));
    // Cancel ends the edit left open by the refusal, so that the Edit below starts from browse
    // state.
    ds.Cancel();
    d->DataSet()->Edit();
    // Date texts are read month first, the same form DisplayText gives back: 03-09-2024 is the
    // ninth of March.
    d->SetAsString(QDate(2024, 3, 9).toString(QStringLiteral("MM-dd-yyyy")));
    EXPECT_EQ(d->Value().toDate(), QDate(2024, 3, 9));
    EXPECT_EQ(d->DisplayText(), QStringLiteral("03-09-2024"));
}

TEST(Fields, StoredTimesInEveryFormTheDriversGive)
{
    // A time without a date is placed on 1899-12-30, the zero date, so "12:34" becomes 12:34 on
    // that day.
    const QDate day(2024, 5, 10), zero(1899, 12, 30);
    // Texts with a zone mark come back in local time, so their expected values are converted from
    // this instant and hold in any zone the test runs in. 14:00 at +02:00 is the same noon in UTC.
    const QDateTime noonUtc(day, QTime(12, 0), Qt::UTC);
    const struct {
        QVariant Stored;
        QDateTime Want;  // invalid: none
    } cases[] = {
        // SQLite: the fixed text form, then shorter ones.
        {QStringLiteral("2024-05-10 12:34:56.789"), QDateTime(day, QTime(12, 34, 56, 789))},
        {QStringLiteral("2024-05-10 12:34:56"), QDateTime(day, QTime(12, 34, 56))},
        {QStringLiteral(" 2024-05-10 12:34 "), QDateTime(day, QTime(12, 34))},
        {QStringLiteral("2024-05-10"), QDateTime(day, QTime(0, 0))},
        {QStringLiteral("12:34:56.789"), QDateTime(zero, QTime(12, 34, 56, 789))},
        {QStringLiteral("12:34:56"), QDateTime(zero, QTime(12, 34, 56))},
        {QStringLiteral("12:34"), QDateTime(zero, QTime(12, 34))},
        // ISO 8601 as other programs write it.
        {QStringLiteral("2024-05-10T12:34:56.789"), QDateTime(day, QTime(12, 34, 56, 789))},
        {QStringLiteral("2024-05-10 12:00:00.5"), QDateTime(day, QTime(12, 0, 0, 500))},
        {QStringLiteral("2024-05-10T12:00:00Z"), noonUtc.toLocalTime()},
        {QStringLiteral("2024-05-10T14:00:00.250+02:00"), noonUtc.addMSecs(250).toLocalTime()},
        // PostgreSQL: its own types for timestamp, date and time.
        {QDateTime(day, QTime(12, 34, 56, 789)), QDateTime(day, QTime(12, 34, 56, 789))},
        {QDateTime(day, QTime(12, 34, 56)), QDateTime(day, QTime(12, 34, 56))},
        {day, QDateTime(day, QTime(0, 0))},
        {QTime(12, 34, 56, 789), QDateTime(zero, QTime(12, 34, 56, 789))},
        // Nothing stored, or nothing readable.
        {QVariant(), QDateTime()},
        {QVariant(QMetaType(QMetaType::QString)), QDateTime()},
        {QString(), QDateTime()},
        {QStringLiteral("   "), QDateTime()},
        {QStringLiteral("not a time"), QDateTime()},
        {QStringLiteral("2024-13-01 00:00:00"), QDateTime()},
        {QStringLiteral("25:00"), QDateTime()},
    };
    for (const auto &c : cases) {
        const QDateTime got = TDbDialect::ParseStoredTime(c.Stored);
        EXPECT_EQ(got.isValid(), c.Want.isValid()) << c.Stored.toString().toStdString();
        if (c.Want.isValid()) {
            // Instants are compared down to the millisecond. The validity check above comes first,
            // because an invalid QDateTime has no meaningful epoch value.
            EXPECT_EQ(got.toMSecsSinceEpoch(), c.Want.toMSecsSinceEpoch())
                << c.Stored.toString().toStdString();
        }
    }
}

// The readings of stored texts, kept exactly as the general parsers gave
// them, in a zone with daylight-saving changes: the gap of the spring
// change, the doubled hour of the autumn one (its first, summer reading),
// 24:00, odd fractions and forms that are not read at all.
TEST(Fields, StoredTimeTextsInAZoneWithDaylightSaving)
{
    const QByteArray oldTz = qgetenv("TZ");
    // qgetenv gives an empty array both for an unset and for an empty variable, so a separate flag
    // is needed to restore the right one of the two.
    const bool hadTz = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", "Europe/Berlin");
    // The C library reads TZ again only here; without the call the old zone could stay in effect.
    tzset();
    const struct {
        const char *Stored;
        const char *Want;  // local wall-clock time; null: none
        // Berlin is 7200 in summer and 3600 in winter. The 3208 of very old dates is local mean
        // time, 53 minutes 28 seconds, from before standard time. A text with a zone mark is
        // shifted: 12:34:56+01:00 is 11:34:56 UTC and 13:34:56 in summer time.
        int Offset;        // seconds east of UTC
    } cases[] = {
        {"2024-03-31 02:30:00.000", nullptr, 0},
        {"2024-03-31 02:30", nullptr, 0},
        {"2024-03-31T02:30:00", nullptr, 0},
        {"2024-03-31 03:00:00.000", "2024-03-31 03:00:00.000", 7200},
        {"2024-03-31 01:59:59.999", "2024-03-31 01:59:59.999", 3600},
        {"2024-10-27 02:30:00.000", "2024-10-27 02:30:00.000", 7200},
        {"2024-10-27 02:30", "2024-10-27 02:30:00.000", 7200},
        {"2024-10-27 03:00:00", "2024-10-27 03:00:00.000", 3600},
        {"2024-05-10 24:00:00", "2024-05-11 00:00:00.000", 7200},
        {"2024-05-10 24:00:00.000", "2024-05-11 00:00:00.000", 7200},
        {"2024-05-10 24:00", "2024-05-11 00:00:00.000", 7200},
        {"2024-02-29 10:00", "2024-02-29 10:00:00.000", 3600},
        {"2024-02-30 10:00", nullptr, 0},
        {"2023-02-29", nullptr, 0},
        {"2024-05-10 12:34:56.7891", "2024-05-10 12:34:56.789", 7200},
        {"2024-05-10 12:34:56.78", "2024-05-10 12:34:56.780", 7200},
        {"2024-05-10 12:34:56.7", "2024-05-10 12:34:56.700", 7200},
        {"2024-05-10 12:34:56,789", "2024-05-10 12:34:56.789", 7200},
        {"2024-05-10T12:34", "2024-05-10 12:34:00.000", 7200},
        {"2024-05-10 12", "2024-05-10 12:00:00.000", 7200},
        {"2024-05-10 12:34:56.789Z", "2024-05-10 14:34:56.789", 7200},
        {"2024-05-10 12:34:56+01:00", "2024-05-10 13:34:56.000", 7200},
        {"2024-05-10T12:34:56.789+0200", "2024-05-10 12:34:56.789", 7200},
        {"0001-01-01 00:00:00", "0001-01-01 00:00:00.000", 3208},
        {"9999-12-31 23:59:59.999", "9999-12-31 23:59:59.999", 3600},
        {"-2024-05-10", "-2024-05-10 00:00:00.000", 3208},
        {" 12:34 ", "1899-12-30 12:34:00.000", 3600},
        {"12:34:56.7", nullptr, 0},
        {"1:02", nullptr, 0},
        {"12", nullptr, 0},
        {"20240510", nullptr, 0},
        {"2024-5-10 1:2:3", nullptr, 0},
        {"2024-05-10 12:34:60", nullptr, 0},
        {"2024-05-10  12:34", nullptr, 0},
        {"2024-05-10\t12:34", nullptr, 0},
        {"2024-05-10 12:34:5", nullptr, 0},
        {"2024-05-10 12:3", nullptr, 0},
        {"2024-05-10 12:34:56.", nullptr, 0},
    };
    // The loop uses EXPECT only: an ASSERT would return from the test and leave the whole process
    // in the Berlin zone.
    for (const auto &c : cases) {
        const QDateTime got = TDbDialect::ParseStoredTime(QString::fromUtf8(c.Stored));
        if (!c.Want) {
            EXPECT_FALSE(got.isValid()) << c.Stored;
            continue;
        }
        EXPECT_EQ(got.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")), QString::fromLatin1(c.Want))
            << c.Stored;
        EXPECT_EQ(got.timeSpec(), Qt::LocalTime) << c.Stored;
        // Only the offset tells the two readings of the doubled hour apart: 02:30 on 27 October
        // has the same wall-clock text at 7200 and at 3600.
        EXPECT_EQ(got.offsetFromUtc(), c.Offset) << c.Stored;
    }
    if (hadTz)
        qputenv("TZ", oldTz);
    else
        qunsetenv("TZ");
    // Later tests in the same process need the restored zone to take effect as well.
    tzset();
}

TEST(Fields, CreateDataSetColumnsAndCopy)
{
    TMyADODataSet ds;
    ds.AddField<TMyMemoField>("Notes");
    ds.AddField<TMyStringField>("Name", 20)->Required = true;
    ds.CreateDataSet();
    // ASSERT stops the test here, since the lines below index both entries.
    ASSERT_EQ(ds.FieldDefs().size(), 2u);
    // The memo was added without a size, and its column gets the largest signed 32-bit number
    // instead.
    EXPECT_EQ(ds.FieldDefs()[0].Size, 2147483647);
    EXPECT_EQ(ds.FieldDefs()[0].Attributes, 0x60);
    EXPECT_EQ(ds.FieldDefs()[1].Attributes, 0);
    EXPECT_THROW(ds.CreateDataSet(), EDatabaseError);  // already open

    TMyADODataSet bad;
    bad.AddField<TMyFMTBCDField>("X");
    EXPECT_EQ(Message([&] { bad.CreateDataSet(); }),
              QStringLiteral("No matching ADO data type for ftFMTBcd"));
    // A field type without a matching column type fails the whole creation, and the set stays
    // closed.
    EXPECT_FALSE(bad.Active());

    TMyADODataSet src, dst;
    src.AddField<TMyStringField>("Name", 20);
    src.AddField<TMyLargeIntField>("SYS_TSP");
    src.AddField<TMyStringField>("Skip", 5);
    src.CreateDataSet();
    src.Append();
    src.FieldByName("Name")->SetAsString("Alice");
    src.FieldByName("SYS_TSP")->SetAsInteger(9);
    src.FieldByName("Skip")->SetAsString("zz");
    src.Post();
    auto *name = dst.AddField<TMyStringField>("Name", 20);
    dst.AddField<TMyLargeIntField>("SYS_TSP");
    dst.AddField<TMyStringField>("Skip", 5);
    int changes = 0;
    name->OnChange = [&](TField *) { ++changes; };
    dst.CreateDataSet();
    dst.Append();
    // Posting leaves dst in browse state, so the copy has to open the edit and post it by itself.
    dst.Post();
    // The third argument lists fields to leave out, each name between commas. SYS_TSP is not in it
    // and stays null all the same, although the source holds 9.
    CopyDataSetFields(src, dst, QStringLiteral(",Skip,"), QString());
    EXPECT_EQ(dst.FieldByName("Name")->AsString(), QStringLiteral("Alice"));
    EXPECT_TRUE(dst.FieldByName("SYS_TSP")->IsNull());
    EXPECT_TRUE(dst.FieldByName("Skip")->IsNull());
    // OnChange is held back during the copy, although Name did change.
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(dst.State(), TDataSetState::dsBrowse);
    // A field named in brackets in the fourth argument keeps its OnChange during the copy. The
    // event comes although Name already holds "Alice".
    CopyDataSetFields(src, dst, QString(), QStringLiteral("[Name]"));
    EXPECT_EQ(changes, 1);
}

TEST(Fields, FailedWorkLeavesNoEditEventsOrNoticesBehind)
{
    TMyADODataSet src, dst;
    src.AddField<TMyStringField>("Name", 20);
    src.CreateDataSet();
    src.Append();
    src.FieldByName("Name")->SetAsString("short");
    src.Post();
    auto *name = dst.AddField<TMyStringField>("Name", 8);
    name->FullInput = true;  // refuses a shorter text
    dst.CreateDataSet();
    dst.Append();
    name->SetAsString("12345678");
    dst.Post();
    int changes = 0, notices = 0;
    name->OnChange = [&](TField *) { ++changes; };
    QObject::connect(dst.Notifier(), &TDataSetNotifier::DataChanged, [&](TField *) { ++notices; });

    // The copy opened the edit: the refusal cancels it and the field's event
    // is back.
    EXPECT_THROW(CopyDataSetFields(src, dst), EDatabaseError);
    // The edit is gone and the old text is back, so a failed copy leaves no half-changed record.
    EXPECT_EQ(dst.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(name->AsString(), QStringLiteral("12345678"));
    dst.Edit();
    name->SetAsString("87654321");
    // One event in all: none from the failed copy, one from this assignment.
    EXPECT_EQ(changes, 1);
    dst.Cancel();

    // Work that fails with the notices off turns them on again, once.
    notices = 0;
    try {
        // The guard's destructor runs while the exception unwinds, before the handler is entered,
        // so the notices are on again by the checks below.
        TDisabledControls quiet(dst);
        dst.First();
        DatabaseError(QStringLiteral("failed"));
    } catch (const EDatabaseError &) {
    }
    EXPECT_FALSE(dst.ControlsDisabled());
    // The move to the first record sent nothing while the notices were off; the single notice
    // comes from turning them on.
    EXPECT_EQ(notices, 1);
}

TEST(Fields, ChangeLog)
{
    TMyADODataSet ds;
    ds.RecordLog = true;
    auto *n = ds.AddField<TMyStringField>("Name", 20);
    // The log covers only fields marked this way and names them by DisplayLabel. "Other" is not
    // marked, so it never appears.
    n->IsDisplayField = true;
    n->DisplayLabel = QStringLiteral("Card holder");
    ds.AddField<TMyStringField>("Other", 20);
    ds.CreateDataSet();
    ds.Append();
    n->SetAsString("Ann");
    ds.Post();
    EXPECT_EQ(ds.LogStr(), QStringLiteral("Add a new record\r\nCard holder = Ann"));
    ds.Edit();
    ds.FieldByName("Other")->SetAsString("x");
    ds.Post();
    // An edit that touches no logged field adds nothing, not even the "Modify record" heading.
    EXPECT_EQ(ds.LogStr(), QStringLiteral("Add a new record\r\nCard holder = Ann"));
    ds.Edit();
    n->SetAsString("Bob");
    ds.Post();
    // Entries pile up in one text, hence the check of its end. A change gives the old and the new
    // value, a deletion the last value held.
    EXPECT_TRUE(ds.LogStr().endsWith(QStringLiteral("\r\nModify record\r\nCard holder: Ann ==> Bob")));
    ds.Delete();
    EXPECT_TRUE(ds.LogStr().endsWith(QStringLiteral("\r\nDelete record\r\nCard holder = Bob")));
}
