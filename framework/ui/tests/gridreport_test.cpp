// Grids, their print and their spreadsheet export show what the fields
// say, and banded reports page by page; on both engines, offscreen. The
// PDF is read back with pdftotext, the workbook with the test support's ZIP reader.
#include "appmessage.h"
#include "basequeryrepform.h"
#include "datasetmodel.h"
#include "dbdataset.h"
#include "dbtestenv.h"
#include "formatsettings.h"
#include "guiapp.h"
#include "reportpainter.h"
#include "tooloutput.h"

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {

// The pages of a PDF as text, in layout order.
QStringList PdfPages(const QString &pdf)
{
    // The final dash sends the text to standard output, where pdftotext ends each page with a form
    // feed. Skipping empty parts drops the piece after the last form feed, but it would also drop
    // a page without text, so list index plus one equals the page number only while all pages
    // print something.
    return RunTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")})
        .split(QLatin1Char('\f'), Qt::SkipEmptyParts);
}

// The words of the line that holds `marker`.
QStringList LineWords(const QString &page, const QString &marker)
{
    // Takes the first line that contains the marker as a substring, and gives an empty list when
    // there is none. Splitting at whitespace loses the column gaps: a heading such as "Device No."
    // becomes two words, and an empty cell leaves no trace.
    for (const QString &line : page.split(QLatin1Char('\n')))
        if (line.contains(marker))
            return line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    return {};
}

// A report form over T_Dev whose fields cover the display rules under test: a calculated Boolean,
// mapped codes, a masked value and hidden columns. The constructor only sets up the query and its
// hooks; the rows come with RunQuery.
class TDevReport : public TBaseQueryRepForm {
public:
    explicit TDevReport(TMyADOConnection *db) : TBaseQueryRepForm(nullptr, db)
    {
        setWindowTitle(QStringLiteral("Report Device"));
        MQuery->SQL = QStringLiteral("SELECT * FROM T_Dev ORDER BY DevNo");
        // Online2 sits beside the stored integer Online and takes over its heading, so the column
        // list below names Online2 and not the raw number.
        MQuery->AddCalcField<TMyBooleanField>(QStringLiteral("Online2"))->DisplayLabel =
            QStringLiteral("Online");
        // Maps 1 to true and 2 to false. For other values nothing is assigned and the field stays
        // empty, which gives the third state the tests look for: no check box and no text.
        MQuery->OnCalcFields = [](TMyADODataSet &ds) {
            const qint64 online = ds.FieldByName("Online")->AsInteger();
            if (online == 1 || online == 2)
                ds.FieldByName("Online2")->SetAsBoolean(online == 1);
        };
        // SELECT * names no fields in advance, so labels and visibility are set once the query is
        // open and the result's fields can be looked up.
        MQuery->AfterOpen = [](TMyADODataSet &ds) {
            for (int i = 0; i < ds.FieldCount(); ++i)
                if (ds.Fields(i)->FieldName.startsWith(QLatin1String("SYS_")))
                    ds.Fields(i)->Visible = false;
            // Visible and CanVisible act differently here: DevID drops out of the grid altogether,
            // while Secret, further down, keeps its column and shows asterisks in place of its
            // value.
            ds.FieldByName("DevID")->Visible = false;
            ds.FieldByName("DevNo")->DisplayLabel = QStringLiteral("Device No.");
            ds.FieldByName("CardCount")->DisplayLabel = QStringLiteral("Cards");
            // DisplayValues belongs to the string field class, hence the cast. It relies on Kind
            // being created as a TMyStringField; with another field type the cast would yield
            // null.
            dynamic_cast<TMyStringField *>(ds.FieldByName("Kind"))->DisplayValues = {"U=User", "C=Control"};
            ds.FieldByName("Secret")->CanVisible = false;
        };
        // Eight names go in but six columns come out, because DevID and SYS_TSP are made invisible
        // when the query opens. Naming them here proves that field visibility wins over the column
        // list.
        MGridModel->SetColumns(
            {"Online2", "DevNo", "DevName", "Kind", "CardCount", "Secret", "DevID", "SYS_TSP"});
    }
};

// A block per device with two headed groups, footers "n / N".
class TDevBlockReport : public TDevReport {
public:
    using TDevReport::TDevReport;
    // Fills the report with blocks of its own, one per row. Rows are read by index through a const
    // reference, so building the report does not depend on which record is current.
    void BuildReport(TReportDocument &report) const override
    {
        report.FooterFormat = ReportFooterSlash;
        const TMyADODataSet &q = *MQuery;
        // Takes the text the field would print, not the stored value, so Kind gives "User" for a
        // stored "U".
        auto text = [&q](int row, const char *name) { return FieldPrintText(q, row, q.FieldByName(name)); };
        for (int r = 0; r < q.RecordCount(); ++r)
            report.Add(RecordBlock({{"Device No.", text(r, "DevNo")},
                                    {"Device Name", text(r, "DevName")},
                                    {"Kind", text(r, "Kind")},
                                    {"Online", text(r, "Online2")},
                                    {"Software Version", "1.2"},
                                    {"Hardware Version", "3"}},
                                   {{"Cards Information (Device)",
                                     {{"Valid Cards", text(r, "CardCount")},
                                      {"UnSorted Cards", "0"},
                                      {"UnRegister Cards", "0"},
                                      {"UnUpLoaded Events", "3"}}},
                                    {"Cards Information (Database)",
                                     {{"Total Cards On PC", QString::number(r * 10)},
                                      {"Downloaded Cards On PC", "1"},
                                      {"UnDownloaded Cards On PC", "2"},
                                      {"UpLoaded Events", "5"}}}}));
    }
};

// Runs its tests once per database engine. Each test gets a fresh fixture object, and with it its
// own temporary folder, so file names may repeat between tests and engines.
class GridReportTest : public TDbEngineTest {
protected:
    void SetUp() override
    {
        TestApp();
        TDbEngineTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it must be
        // checked here before going on without a usable database.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The format settings are shared by the whole process. Putting them back to their defaults
        // keeps the expected texts independent of whatever ran earlier.
        FormatSettings() = TFormatSettings();
        ASSERT_TRUE(Dir.isValid());
    }
    void RegisterSchema(TSchemaRegistry &r) override
    {
        RegisterFrameworkSchema(r);
        TSchemaPart part;
        part.Name = QStringLiteral("gridtest");
        // The statement is built from the dialect passed in, so one definition serves both
        // engines. Online has no NOT NULL or CHECK, so values other than 1 and 2 can be stored.
        part.DDL = [](const TDbDialect &d) {
            return TableWithAudit(d, QStringLiteral("T_Dev"),
                                  QStringLiteral("DevID varchar(10) NOT NULL PRIMARY KEY, DevNo varchar(10), "
                                                 "DevName varchar(50), Kind varchar(2), Online integer, "
                                                 "CardCount integer, Secret varchar(8)"));
        };
        r.Register(part);
    }
    void AddDev(const QString &id, const QString &no, const QString &name, const char *kind, int online,
                int cards)
    {
        // All rows get the same secret, and callers pass IDs that start with "KEY-", so a test can
        // search a whole page or sheet for either text to see whether a hidden value leaked. The
        // bound values must stay in the order of the column list.
        Conn().ExecSQL(
            QStringLiteral("INSERT INTO T_Dev (DevID, DevNo, DevName, Kind, Online, CardCount, Secret) "
                           "VALUES (?, ?, ?, ?, ?, ?, 'pw-9x')"),
            {id, no, name, QString::fromLatin1(kind), online, cards});
    }
    QTemporaryDir Dir;
};

TEST_P(GridReportTest, GridPrintAndExportShowTheFieldsTexts)
{
    // The three rows cover the three Online states (1 yes, 2 no, 0 empty), both Kind codes, and a
    // zero as well as non-zero card counts.
    AddDev("KEY-D1", "001", "Gate", "U", 1, 0);
    AddDev("KEY-D2", "002", "Lobby", "C", 2, 7);
    AddDev("KEY-D3", "003", "Yard", "U", 0, 4);
    TDevReport rep(&Conn());
    rep.RunQuery();
    TDataSetTableModel &m = *rep.MGridModel;

    // The grid: hidden columns are none of its columns; cells as the fields show them.
    ASSERT_EQ(m.columnCount(), 6);
    QStringList headers;
    for (int c = 0; c < m.columnCount(); ++c)
        headers << m.headerData(c, Qt::Horizontal).toString();
    // DevName and Kind were given no DisplayLabel, so their field names serve as headings.
    EXPECT_EQ(headers, (QStringList{"Online", "Device No.", "DevName", "Kind", "Cards", "Secret"}));
    auto cell = [&m](int r, int c) { return m.data(m.index(r, c)).toString(); };
    EXPECT_EQ(cell(0, 3), QStringLiteral("User"));
    EXPECT_EQ(cell(1, 3), QStringLiteral("Control"));
    EXPECT_EQ(cell(0, 4), QString());  // a hidden zero
    EXPECT_EQ(cell(1, 4), QStringLiteral("7"));
    // The mask has eight asterisks while the stored secret has five characters, so it does not
    // give away the length.
    EXPECT_EQ(cell(0, 5), QStringLiteral("********"));
    // The calculated Boolean as a check box; no box where it is empty.
    EXPECT_EQ(m.data(m.index(0, 0), Qt::CheckStateRole), QVariant(Qt::Checked));
    EXPECT_EQ(m.data(m.index(1, 0), Qt::CheckStateRole), QVariant(Qt::Unchecked));
    EXPECT_FALSE(m.data(m.index(2, 0), Qt::CheckStateRole).isValid());
    // In the grid the Boolean is a check box without text, whereas the print and the export below
    // write it out as "Yes" or "No".
    EXPECT_EQ(cell(0, 0), QString());

    // The print.
    const QString pdf = Dir.filePath(QStringLiteral("devices.pdf"));
    QString error;
    ASSERT_TRUE(rep.MakeReport().WritePdf(pdf, &error)) << error.toStdString();
    const QStringList pages = PdfPages(pdf);
    ASSERT_EQ(pages.size(), 1);
    EXPECT_TRUE(pages[0].contains(QStringLiteral("Report Device")));
    EXPECT_EQ(LineWords(pages[0], QStringLiteral("Secret")),
              (QStringList{"Online", "Device", "No.", "DevName", "Kind", "Cards", "Secret"}));
    // The zero card count prints as nothing, so "User" is followed directly by the mask. In the
    // row of 003 it is the leading Yes/No that is missing.
    EXPECT_EQ(LineWords(pages[0], QStringLiteral("001")),
              (QStringList{"Yes", "001", "Gate", "User", "********"}));
    EXPECT_EQ(LineWords(pages[0], QStringLiteral("002")),
              (QStringList{"No", "002", "Lobby", "Control", "7", "********"}));
    EXPECT_EQ(LineWords(pages[0], QStringLiteral("003")),
              (QStringList{"003", "Yard", "User", "4", "********"}));
    EXPECT_FALSE(pages[0].contains(QStringLiteral("KEY-D"))) << pages[0].toStdString();
    EXPECT_FALSE(pages[0].contains(QStringLiteral("pw-9x")));

    // The export: what the grid shows, numbers as number cells.
    TScriptedUIService ui;
    // While the scope lives, the scripted service stands in for the user. The file answer has to
    // be queued before the click that asks for it; it has no extension, and the workbook is then
    // read back as devices.xlsx.
    TUIServiceScope scope(&ui);
    ui.FileAnswers << Dir.filePath(QStringLiteral("devices"));
    rep.Btn_ExportClick();
    EXPECT_TRUE(ui.Boxes.isEmpty());
    const TXlsxSheet sheet = ReadXlsx(Dir.filePath(QStringLiteral("devices.xlsx")));
    QStringList row1, row2;
    // Reads two columns past the six shown. A missing cell gives an empty text, so blanks in G and
    // H show that DevID and SYS_TSP were not exported.
    for (const char *col : {"A", "B", "C", "D", "E", "F", "G", "H"}) {
        row1 << sheet.value(QStringLiteral("%1%2").arg(QLatin1String(col)).arg(1)).Text;
        row2 << sheet.value(QStringLiteral("%1%2").arg(QLatin1String(col)).arg(2)).Text;
    }
    EXPECT_EQ(row1, (QStringList{"Online", "Device No.", "DevName", "Kind", "Cards", "Secret", "", ""}));
    EXPECT_EQ(row2, (QStringList{"Yes", "001", "Gate", "User", "", "********", "", ""}));
    EXPECT_FALSE(sheet.contains(QStringLiteral("E2")));  // the hidden zero leaves no cell
    EXPECT_EQ(sheet.value(QStringLiteral("D3")).Text, QStringLiteral("Control"));
    EXPECT_TRUE(sheet.value(QStringLiteral("E3")).Number);
    EXPECT_EQ(sheet.value(QStringLiteral("E3")).Text, QStringLiteral("7"));
    // "001" must stay a text cell, since as a number it would lose its leading zeros.
    EXPECT_FALSE(sheet.value(QStringLiteral("B2")).Number);
    // Row 1 holds the headings, so row 4 is the third device, whose Online value of 0 leaves the
    // calculated field empty.
    EXPECT_FALSE(sheet.contains(QStringLiteral("A4")));  // an empty calculated value
    for (const TXlsxCell &c : sheet) {
        EXPECT_FALSE(c.Text.contains(QStringLiteral("KEY-D")));
        EXPECT_FALSE(c.Text.contains(QStringLiteral("pw-9x")));
    }
}

// Print and export take the grid's columns as the grid shows them: a
// hidden column in neither, a moved one where it was moved to.
TEST_P(GridReportTest, PrintAndExportShowTheGridsShownColumnsInItsOrder)
{
    AddDev("KEY-D1", "001", "Gate", "U", 1, 5);
    TDevReport rep(&Conn());
    rep.RunQuery();
    TDataSetTableModel &m = *rep.MGridModel;
    // Hides the columns in the view only; the fields stay visible and the model keeps its six
    // columns. Print and export therefore have to ask the grid, not the model, what is shown.
    rep.MGrid->setColumnHidden(m.ColumnOfField(QStringLiteral("Secret")), true);
    rep.MGrid->setColumnHidden(m.ColumnOfField(QStringLiteral("Online2")), true);
    // moveSection works with visual positions, while ColumnOfField gives a model column, hence the
    // conversion through visualIndex. Moving CardCount from 4 to 0 leaves the shown order Cards,
    // Device No., DevName, Kind.
    QHeaderView *header = rep.MGrid->horizontalHeader();
    // Cards first.
    header->moveSection(header->visualIndex(m.ColumnOfField(QStringLiteral("CardCount"))), 0);

    const QString pdf = Dir.filePath(QStringLiteral("shown.pdf"));
    ASSERT_TRUE(rep.MakeReport().WritePdf(pdf));
    const QStringList pages = PdfPages(pdf);
    ASSERT_EQ(pages.size(), 1);
    EXPECT_EQ(LineWords(pages[0], QStringLiteral("DevName")),
              (QStringList{"Cards", "Device", "No.", "DevName", "Kind"}));
    EXPECT_EQ(LineWords(pages[0], QStringLiteral("001")), (QStringList{"5", "001", "Gate", "User"}));
    EXPECT_FALSE(pages[0].contains(QStringLiteral("********")));
    EXPECT_FALSE(pages[0].contains(QStringLiteral("Online")));

    ASSERT_TRUE(rep.ExportTo(Dir.filePath(QStringLiteral("shown.xlsx"))));
    const TXlsxSheet sheet = ReadXlsx(Dir.filePath(QStringLiteral("shown.xlsx")));
    QStringList heads;
    for (const char *col : {"A1", "B1", "C1", "D1", "E1"})
        heads << sheet.value(QLatin1String(col)).Text;
    EXPECT_EQ(heads, (QStringList{"Cards", "Device No.", "DevName", "Kind", ""}));
    // The number type moves along with its column: Cards is now column A, and its 5 is still a
    // number cell.
    EXPECT_TRUE(sheet.value(QStringLiteral("A2")).Number);
    for (const TXlsxCell &c : sheet)
        EXPECT_NE(c.Text, QStringLiteral("********"));
}

// The model is one listener among others: a window's own listener and
// the grid both hear a change, and the edited row's calculated field
// follows its value.
TEST_P(GridReportTest, GridIsOneListenerAmongOthers)
{
    AddDev("KEY-D1", "001", "Gate", "U", 1, 0);
    TDevReport rep(&Conn());
    rep.RunQuery();
    int heard = 0;
    QObject window;
    // The window object is the connection's context. It is destroyed before the counter that the
    // lambda captures by reference, which ends the connection while the counter still exists.
    QObject::connect(rep.MQuery->Notifier(), &TDataSetNotifier::DataChanged, &window, [&] { ++heard; });
    QSignalSpy grid(rep.MGridModel, &QAbstractItemModel::dataChanged);
    rep.MQuery->Edit();
    rep.MQuery->FieldByName("Online")->SetAsInteger(2);
    // These are lower bounds, so extra notifications for one change do not fail the test.
    EXPECT_GE(heard, 2);
    EXPECT_GE(grid.count(), 2);
    EXPECT_EQ(rep.MGridModel->data(rep.MGridModel->index(0, 0), Qt::CheckStateRole), QVariant(Qt::Unchecked));
    // Nothing was posted. Cancel brings Online back from 2 to 1, and the calculated check box has
    // to follow it back.
    rep.MQuery->Cancel();
    EXPECT_EQ(rep.MGridModel->data(rep.MGridModel->index(0, 0), Qt::CheckStateRole), QVariant(Qt::Checked));
}

// Ten record blocks of four on a page: three pages, each with the page
// header, its own devices' blocks with both headed groups, and "n / N".
TEST_P(GridReportTest, BandedReportPageByPage)
{
    // Numbers are padded to three digits so that none is part of another: "N1" would also be found
    // in "N10", but "N001" is not in "N010". The remainder i % 3 runs through the Online states 1,
    // 2 and 0.
    for (int i = 1; i <= 10; ++i)
        AddDev(QStringLiteral("KEY-%1").arg(i), QStringLiteral("N%1").arg(i, 3, 10, QLatin1Char('0')),
               QStringLiteral("Device %1").arg(i), i % 2 ? "U" : "C", i % 3, i);
    TDevBlockReport rep(&Conn());
    rep.RunQuery();
    const TReportDocument doc = rep.MakeReport();
    ASSERT_EQ(doc.PageCount(), 3);
    const QString pdf = Dir.filePath(QStringLiteral("blocks.pdf"));
    ASSERT_TRUE(doc.WritePdf(pdf));
    const QStringList pages = PdfPages(pdf);
    ASSERT_EQ(pages.size(), 3);
    const QList<QList<int>> onPage{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10}};
    for (int p = 0; p < 3; ++p) {
        const QString &page = pages[p];
        EXPECT_TRUE(page.contains(QStringLiteral("Report Device"))) << p;
        // pdftotext closes up the blanks around the slash.
        EXPECT_TRUE(page.contains(QRegularExpression(QStringLiteral("\\b%1 ?/ ?3\\b").arg(p + 1)))) << p;
        // One heading per block is expected, so the counts 4, 4 and 2 also show that no block lost
        // a group at a page end.
        EXPECT_EQ(int(page.count(QStringLiteral("Cards Information (Device)"))), onPage[p].size()) << p;
        EXPECT_EQ(int(page.count(QStringLiteral("Cards Information (Database)"))), onPage[p].size()) << p;
        // Checks all ten numbers on each page, so a device printed on a wrong page or twice on
        // different pages fails just like a missing one.
        for (int i = 1; i <= 10; ++i) {
            const QString no = QStringLiteral("N%1").arg(i, 3, 10, QLatin1Char('0'));
            EXPECT_EQ(page.contains(no), onPage[p].contains(i)) << p << " " << i;
        }
    }
    // One block: the pairs of the upper part, then both groups side by side.
    EXPECT_EQ(LineWords(pages[0], QStringLiteral("N001")),
              (QStringList{"Device", "No.", "N001", "Device", "Name", "Device", "1"}));
    // Cut to three words because the database group stands beside this one, and its first pair,
    // "Total Cards On PC", continues the same text line.
    EXPECT_EQ(LineWords(pages[0], QStringLiteral("Valid Cards")).mid(0, 3),
              (QStringList{"Valid", "Cards", "1"}));
    EXPECT_TRUE(LineWords(pages[0], QStringLiteral("Kind")).contains(QStringLiteral("User")));
}

// Creates the actual runs of the TEST_P cases above, one set per engine, with the engine's name in
// the test name.
INSTANTIATE_TEST_SUITE_P(Engines, GridReportTest, QUORVIN_DB_ENGINES, DbEngineName);

TEST(ReportDocument, WritePdfReportsAFileThatCannotBeWritten)
{
    // These tests use no fixture, so they call TestApp themselves; Qt needs an application object
    // before fonts can be used for painting.
    TestApp();
    TReportDocument doc;
    doc.Title = QStringLiteral("Nothing");
    // A document without any bands still counts as one page.
    EXPECT_EQ(doc.PageCount(), 1);
    QTemporaryDir dir;
    QString error;
    EXPECT_FALSE(doc.WritePdf(dir.filePath(QStringLiteral("no/such/folder/r.pdf")), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("no such folder"))) << error.toStdString();
    // A folder where the file should be.
    QDir(dir.path()).mkdir(QStringLiteral("taken.pdf"));
    // Emptied so that the check after the next call cannot pass on the message left by the
    // previous one.
    error.clear();
    EXPECT_FALSE(doc.WritePdf(dir.filePath(QStringLiteral("taken.pdf")), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(doc.WritePdf(dir.filePath(QStringLiteral("ok.pdf"))));
    EXPECT_EQ(doc.PageFooter(1, 1), QStringLiteral("1 of 1"));
}

// A page break starts a page; a table's header repeats on every page it
// runs over and stops with the table.
TEST(ReportDocument, BreaksAndRepeatedColumnHeaders)
{
    TestApp();
    TReportDocument doc;
    doc.Title = QStringLiteral("Project");
    doc.Add(RecordBlock({{"Project Name", "Estate"}, {"IP Seg", "10.1.2"}}));
    doc.PageBreak();
    QList<QStringList> rows;
    // Sixty rows are too many for one page but fit on two, so the table takes pages 2 and 3 and
    // the text after the second break lands on page 4.
    for (int i = 0; i < 60; ++i)
        rows << QStringList{QStringLiteral("10.1.2.%1").arg(i), QStringLiteral("Model"),
                            QStringLiteral("Dev %1").arg(i)};
    AddTable(doc, {"IP", "Model", "Device Name"}, rows);
    doc.PageBreak();
    doc.Add(TReportBand(10).AddText(0, 0, 100, 10, QStringLiteral("after the table")));
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("p.pdf"));
    ASSERT_TRUE(doc.WritePdf(pdf));
    const QStringList pages = PdfPages(pdf);
    // The document's own count must agree with the PDF, because the footers print it as the total.
    ASSERT_EQ(pages.size(), doc.PageCount());
    ASSERT_EQ(pages.size(), 4);
    EXPECT_TRUE(pages[0].contains(QStringLiteral("Estate")));
    EXPECT_FALSE(pages[0].contains(QStringLiteral("Device Name")));
    for (int p : {1, 2}) {
        EXPECT_TRUE(pages[p].contains(QStringLiteral("Device Name"))) << p;
        EXPECT_TRUE(pages[p].contains(QStringLiteral("%1 of 4").arg(p + 1))) << p;
    }
    // The name is the last column, so either a blank or a line end may follow it. Together with
    // "Dev 59" on the next page this shows that the table's first and last rows both printed.
    EXPECT_TRUE(pages[1].contains(QStringLiteral("Dev 0 ")) || pages[1].contains(QStringLiteral("Dev 0\n")));
    EXPECT_TRUE(pages[2].contains(QStringLiteral("Dev 59")));
    EXPECT_FALSE(pages[3].contains(QStringLiteral("Device Name")));
    EXPECT_TRUE(pages[3].contains(QStringLiteral("after the table")));
}

// A table's columns are as wide as their texts: a narrow table stays on
// portrait; a wider one goes landscape; one too wide even for that breaks
// its texts at blanks and shrinks, but every value prints whole.
TEST(ReportDocument, TableColumnsFitTheirTextsAndNeverCutThem)
{
    TestApp();
    // Makes each cell unique: row 2, column 3 gives 7100000203. Each third column, from column 0
    // on, adds " two words" and so has blanks to break at. The LL suffix is there because the
    // numbers exceed 32 bits.
    auto numbers = [](int columns, int rows) {
        QList<QStringList> out;
        for (int r = 0; r < rows; ++r) {
            QStringList row;
            for (int c = 0; c < columns; ++c)
                row << QStringLiteral("%1%2").arg(7100000000LL + r * 100 + c).arg(c % 3 ? "" : " two words");
            out << row;
        }
        return out;
    };
    // The column counts step through the stages of fitting: 4 fit on portrait, 6 need landscape,
    // 12 still print at full scale, and 17 must be scaled down.
    const struct {
        const char *Name;
        int Columns;
        bool Landscape;
        bool Shrunk;
    } cases[] = {{"portrait", 4, false, false},
                 {"landscape", 6, true, false},
                 {"wraps", 12, true, false},
                 {"shrinks", 17, true, true}};
    QTemporaryDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        QStringList headers;
        for (int i = 0; i < c.Columns; ++i)
            headers << QStringLiteral("Heading number %1").arg(i);
        const QList<QStringList> rows = numbers(c.Columns, 5);
        TReportDocument doc;
        doc.Title = QStringLiteral("Wide");
        AddTable(doc, headers, rows);
        EXPECT_EQ(doc.Landscape, c.Landscape);
        // Fits the same input again to get at the widths and the scale. PageWidth is read after
        // AddTable, which may have turned the page, so the widths must add up to the page in its
        // final orientation.
        const TTableFit fit = FitTable(headers, rows);
        double total = 0;
        for (double w : fit.Widths)
            total += w;
        EXPECT_NEAR(total, doc.PageWidth(), 0.01);
        EXPECT_GE(fit.Scale, 0.75);
        EXPECT_EQ(fit.Scale < 1, c.Shrunk) << fit.Scale;
        const QString pdf = dir.filePath(QLatin1String(c.Name) + QStringLiteral(".pdf"));
        ASSERT_TRUE(doc.WritePdf(pdf));
        const QString text = PdfText(pdf);
        // Looks for a cut text in both spellings, three dots and the single ellipsis character
        // U+2026.
        EXPECT_FALSE(text.contains(QStringLiteral("...")) || text.contains(QChar(0x2026)));
        // Compares just the number before the first blank, since a wrapped cell may print "two
        // words" on a later line, away from its number.
        for (const QStringList &row : rows)
            for (const QString &cell : row)
                EXPECT_TRUE(text.contains(cell.section(QLatin1Char(' '), 0, 0))) << cell.toStdString();
    }
}

}  // namespace
