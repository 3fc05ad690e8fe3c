// The find dialog, offscreen.
#include "appmessage.h"
#include "datasetmodel.h"
#include "dbdataset.h"
#include "dbfields.h"
#include "eabort.h"
#include "findform.h"
#include "formatsettings.h"
#include "guiapp.h"
#include "testprint.h"

#include <QComboBox>
#include <QHeaderView>
#include <QTableView>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Checks which columns the find dialog offers and how it turns typed text into a value of the
// chosen field's type. The tests hand BuildFromGrid either field and visibility pairs or a grid
// view, fill the value box and call Btn_OKClick, which shows a box and throws EAbort, or accepts
// and leaves the result to GetFindValue. Owned keeps loose fields alive for the whole test, since
// the dialog is given bare pointers. SetUp resets the shared format settings that date and number
// texts depend on.
class FindFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestApp();
        FormatSettings() = TFormatSettings();
    }
    // The pointer stays valid when Owned grows: the vector moves its unique_ptrs, not the fields
    // they own.
    TField *Field(TFieldType type, const char *name)
    {
        Owned.push_back(std::make_unique<TField>(type));
        Owned.back()->FieldName = QString::fromLatin1(name);
        return Owned.back().get();
    }
    std::vector<std::unique_ptr<TField>> Owned;
    TScriptedUIService Ui;
    // Comes after Ui so that it is destroyed first, while the service it points to is still there.
    TUIServiceScope Scope{&Ui};
};

TEST_F(FindFormTest, OffersVisibleSearchableColumns)
{
    TFindConditionForm f;
    EXPECT_EQ(f.windowTitle(), "Find");
    TField *card = Field(TFieldType::ftString, "CardNo");
    card->DisplayLabel = QStringLiteral("Card No");
    f.BuildFromGrid({{card, true},
                     {Field(TFieldType::ftMemo, "Remark"), true},
                     {Field(TFieldType::ftLargeint, "Big"), true},
                     {Field(TFieldType::ftInteger, "Hidden"), false},
                     {Field(TFieldType::ftBoolean, "Downloaded"), true}});
    // Five columns go in and two come out: memo and large integer types are not searchable, and
    // the integer is left out for its false visibility flag.
    ASSERT_EQ(f.CB_Field->count(), 2);
    EXPECT_EQ(f.CB_Field->itemText(0), "Card No");
    EXPECT_EQ(f.CB_Field->itemText(1), "Downloaded");
    EXPECT_EQ(f.GetSelField(), card);  // starts on the first field
}

// From a grid view: the columns in the order shown, without the ones the
// view hides or the fields keep out of every grid.
TEST_F(FindFormTest, ColumnsFromAGridView)
{
    TMyADODataSet ds;
    ds.AddField<TMyStringField>("CardNo", 10)->DisplayLabel = QStringLiteral("Card No.");
    ds.AddField<TMyMemoField>("Remark");
    ds.AddField<TMyStringField>("CardID", 10)->Visible = false;
    ds.AddField<TMyIntegerField>("RoomNo");
    ds.AddField<TMyBooleanField>("Downloaded");
    ds.AddField<TMyStringField>("Person", 20);
    ds.CreateDataSet();
    TDataSetTableModel model(&ds);
    QTableView view;
    view.setModel(&model);
    view.hideColumn(model.ColumnOfField("Person"));
    // moveSection takes positions as shown, not model columns. The column number serves as one
    // here because no section has been moved before. The model's own order does not change, so the
    // expected list proves that the header's order is followed.
    view.horizontalHeader()->moveSection(model.ColumnOfField("Downloaded"), 0);
    TFindConditionForm f;
    f.BuildFromGrid(&view);
    QStringList offered;
    for (int i = 0; i < f.CB_Field->count(); ++i)
        offered << f.CB_Field->itemText(i);
    EXPECT_EQ(offered, (QStringList{"Downloaded", "Card No.", "RoomNo"}));
    f.CB_Field->setCurrentIndex(2);
    // The third entry shown is RoomNo although it is the fourth field of the dataset, so an entry
    // has to lead back to its own field and not to a field index.
    EXPECT_EQ(f.GetSelField(), ds.FieldByName("RoomNo"));
}

TEST_F(FindFormTest, NoSearchableColumnAlwaysAsksForAField)
{
    TFindConditionForm f;
    f.BuildFromGrid(
        {{Field(TFieldType::ftMemo, "Remark"), true}, {Field(TFieldType::ftLargeint, "Big"), true}});
    EXPECT_EQ(f.CB_Field->count(), 0);
    // A value is filled in so that the missing field is the only thing left to refuse.
    f.Edit_Value->setText(QStringLiteral("x"));
    EXPECT_THROW(f.Btn_OKClick(), EAbort);
    ASSERT_EQ(Ui.Boxes.size(), 1);
    EXPECT_EQ(Ui.Boxes[0].Text, "Please select the field");
}

TEST_F(FindFormTest, ValueMustFitTheFieldType)
{
    // Each text is tried on a field of its type, and blanks around it are trimmed, so a string of
    // blanks is accepted as an empty value. A time alone is placed on 30 December 1899, the zero
    // day of TDateTime: "08:30:00" gives 08:30 on that date.
    struct {
        TFieldType type;
        const char *text;
        const char *message;  // empty: accepted
        QVariant value;
    } cases[] = {
        {TFieldType::ftInteger, "12a", "Invalide int value", {}},
        {TFieldType::ftInteger, " -12 ", "", QVariant(-12)},
        {TFieldType::ftBoolean, "yes", "Invalid boolean value", {}},
        {TFieldType::ftBoolean, "true", "", QVariant(true)},
        {TFieldType::ftBoolean, "FALSE", "", QVariant(false)},
        {TFieldType::ftFloat, "1.5x", "Invalide float value", {}},
        {TFieldType::ftCurrency, "2.25", "", QVariant(2.25)},
        {TFieldType::ftDate, "31-12-2026", "Invalide date value", {}},
        {TFieldType::ftDate, "12-31-2026", "", QVariant(QDateTime(QDate(2026, 12, 31), QTime(0, 0)))},
        {TFieldType::ftTime, "25:00:00", "Invalide time value", {}},
        {TFieldType::ftTime, "08:30:00", "", QVariant(QDateTime(QDate(1899, 12, 30), QTime(8, 30)))},
        {TFieldType::ftDateTime, "x", "Invalide datetime value", {}},
        {TFieldType::ftDateTime, "12-31-2026 08:30:00", "",
         QVariant(QDateTime(QDate(2026, 12, 31), QTime(8, 30)))},
        {TFieldType::ftString, "  spaced out  ", "", QVariant(QStringLiteral("spaced out"))},
        {TFieldType::ftString, "   ", "", QVariant(QString())},
    };
    for (const auto &c : cases) {
        // A new dialog for each case keeps an earlier accepted result from passing for this one's.
        TFindConditionForm f;
        TField *field = Field(c.type, "F");
        f.BuildFromGrid({{field, true}});
        f.CB_Field->setCurrentIndex(0);
        f.Edit_Value->setText(QString::fromLatin1(c.text));
        Ui.Boxes.clear();
        if (*c.message) {
            EXPECT_THROW(f.Btn_OKClick(), EAbort) << c.text;
            ASSERT_EQ(Ui.Boxes.size(), 1) << c.text;
            EXPECT_EQ(Ui.Boxes[0].Text, QString::fromLatin1(c.message)) << c.text;
            EXPECT_NE(f.result(), QDialog::Accepted);
        } else {
            f.Btn_OKClick();
            EXPECT_TRUE(Ui.Boxes.isEmpty()) << c.text;
            EXPECT_EQ(f.result(), QDialog::Accepted) << c.text;
            EXPECT_EQ(f.GetSelField(), field);
            EXPECT_EQ(f.GetFindValue(), c.value) << c.text;
            // QVariant compares numbers across types, so -12 as a 64-bit integer would equal the
            // int; the type is checked separately.
            EXPECT_EQ(f.GetFindValue().typeId(), c.value.typeId()) << c.text;
        }
    }
}

TEST_F(FindFormTest, EmptyValueAndRegionalNumbers)
{
    TFindConditionForm f;
    f.BuildFromGrid({{Field(TFieldType::ftFloat, "Amount"), true}});
    f.CB_Field->setCurrentIndex(0);
    EXPECT_THROW(f.Btn_OKClick(), EAbort);
    ASSERT_EQ(Ui.Boxes.size(), 1);
    EXPECT_EQ(Ui.Boxes[0].Text, "Please input the value");

    // The typed number is read with the regional separator: with a comma set, "2,5" gives 2.5.
    FormatSettings().DecimalSeparator = QLatin1Char(',');
    f.Edit_Value->setText(QStringLiteral("2,5"));
    f.Btn_OKClick();
    EXPECT_DOUBLE_EQ(f.GetFindValue().toDouble(), 2.5);
    // The settings outlive this test, so the comma is taken back for whatever runs next in the
    // process.
    FormatSettings() = TFormatSettings();
}

}  // namespace
