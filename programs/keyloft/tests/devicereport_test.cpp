// The device list report, offscreen, on both engines: the grid with its
// online check boxes and hidden zeros, the print read back from its PDF
// with pdftotext, the .xlsx export; the controllers' secrets in neither.
#include "keyloft_test_env.h"

#include "access_strings.h"
#include "datasetmodel.h"
#include "dbdataset.h"
#include "dwbiz.h"
#include "dwdevicelistrepform.h"
#include "tooloutput.h"

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {
// The printed blocks by device name: the text after the "Online" label of
// each block ("Yes", "No" or nothing).
QMap<QString, QString> OnlineByDevice(const QString &text, const QStringList &names)
{
    // Filled line by line: current remembers the last device name seen, and an Online label is
    // credited to it. A second label under the same name would overwrite the first.
    QMap<QString, QString> out;
    QString current;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        // The word boundaries matter: the device "Up" must not be found in "UpLoaded Events".
        // Names go into the pattern unescaped, so they must not contain characters with a special
        // meaning there. If a line holds several names, the last in the list wins.
        for (const QString &n : names)
            if (line.contains(QRegularExpression(QStringLiteral("\\b%1\\b").arg(n))))
                current = n;
        // Captures the one word after the label at the end of the line: "Online Yes" gives "Yes",
        // and a bare "Online" gives an empty text. A label before the first device name is
        // ignored.
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("\\bOnline\\b\\s*(\\S*)\\s*$")).match(line);
        if (m.hasMatch() && !current.isEmpty())
            out[current] = m.captured(1);
    }
    return out;
}
}  // namespace

class DeviceReportTest : public KeyloftTest {};

// Four controllers cover the four stored online states. One of them also gets secrets and known
// counts, which are then looked for in the grid, the print and the export.
TEST_P(DeviceReportTest, ListsEveryControllerWithItsStateAndNoSecret)
{
    // The last argument is the stored online state. 1 shows as a ticked box and 2 as an unticked
    // one, while 0 and 3 show no box at all.
    RegisterDevice("001", "Never", "127.0.0.10", 0);
    const QString up = RegisterDevice("002", "Up", "127.0.0.11", 1);
    RegisterDevice("003", "Down", "127.0.0.12", 2);
    RegisterDevice("004", "Half", "127.0.0.13", 3);
    // The secrets are digit strings that can be searched for in the output. The stored total of 0
    // is there to tell the grid, which hides it, from the print, which shows it.
    Conn().ExecSQL("UPDATE DW_Device SET Password = '87654321', OpenPass1 = '4321', OpenPass2 = '8765', "
                   "CardCount_Valid = 5, CardCount_CPTotal = 0, EventCount_UpLoaded = 7 WHERE DeviceID = ?",
                   {up});

    TDW_DeviceListRepForm rep;
    EXPECT_EQ(rep.windowTitle(), QStringLiteral("Report Device"));
    EXPECT_TRUE(rep.Btn_Query->isHidden());
    EXPECT_EQ(rep.Label_TotalCount->text(), QStringLiteral("4"));
    // The secret fields must be missing from the dataset itself and not merely hidden as columns,
    // so nothing built on that dataset can pick them up.
    for (const char *secret : {"Password", "OpenPass1", "OpenPass2"})
        EXPECT_EQ(rep.MQuery->FindField(QLatin1String(secret)), nullptr) << secret;
    const TDataSetTableModel &grid = *rep.MGridModel;
    ASSERT_EQ(grid.columnCount(), 15);
    EXPECT_EQ(grid.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Online"));
    EXPECT_EQ(grid.headerData(14, Qt::Horizontal).toString(), QStringLiteral("UnUpLoaded Events"));
    // Rows by address: Never, Up, Down, Half.
    const QVariant none;
    // An invalid QVariant stands for a cell without a check box, which differs from an unticked
    // one.
    const QList<QVariant> boxes{none, int(Qt::Checked), int(Qt::Unchecked), none};
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(grid.index(row, 0).data(Qt::CheckStateRole), boxes[row]) << row;
    const int valid = grid.ColumnOfField(QStringLiteral("CardCount_Valid"));
    const int total = grid.ColumnOfField(QStringLiteral("CardCount_CPTotal"));
    EXPECT_EQ(grid.index(1, valid).data().toString(), QStringLiteral("5"));
    EXPECT_TRUE(grid.index(1, total).data().toString().isEmpty());  // 0 is hidden

    // The directory and the files written into it are removed when dir goes out of scope.
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("devices.pdf"));
    QString error;
    const TReportDocument report = rep.MakeReport();
    ASSERT_TRUE(report.WritePdf(pdf, &error)) << error.toStdString();
    // The viewer's outline names each controller's block.
    QStringList outline;
    // section with start 1 drops the first word of each entry and keeps the rest, the device name.
    for (const TReportDocument::TOutlineEntry &e : report.Outline())
        outline << e.Text.section(QLatin1Char(' '), 1);
    EXPECT_EQ(outline, (QStringList{"Never", "Up", "Down", "Half"}));
    const QString text = PdfText(pdf);
    // Each heading is printed once per controller, so four blocks give four of each.
    EXPECT_EQ(int(text.count(QStringLiteral("Cards Information (Device)"))), 4) << text.toStdString();
    EXPECT_EQ(int(text.count(QStringLiteral("Cards Information (Database)"))), 4);
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("\\b1 of 1\\b"))));
    const QMap<QString, QString> online = OnlineByDevice(text, {"Never", "Up", "Down", "Half"});
    EXPECT_EQ(online, (QMap<QString, QString>{{"Never", ""}, {"Up", "Yes"}, {"Down", "No"}, {"Half", ""}}))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("87654321")));
    // The grid hides zeros; on paper a stored 0 is printed.
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Total Cards On PC\\s+0\\b"))));
    // The closing word boundary keeps the 7 from matching the start of a longer number such as 70.
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("UpLoaded Events\\s+7\\b"))));

    // The path has no extension: the export adds ".xlsx", which the reading below appends itself.
    const QString xlsx = dir.filePath(QStringLiteral("devices"));
    ASSERT_TRUE(rep.ExportTo(xlsx));
    const QString sheet = ZipText(xlsx + QStringLiteral(".xlsx"));
    EXPECT_TRUE(sheet.contains(QStringLiteral("Half")));
    // "8765" is also the start of "87654321", so the second search would find either value.
    for (const char *secret : {"87654321", "8765"})
        EXPECT_FALSE(sheet.contains(QLatin1String(secret))) << secret;
}

// Pushed passes and cards authorised, downloaded and deleted are counted
// for the controller as they are stored, without a visit of the device
// console: the grid, the print and the export show the database's rows.
TEST_P(DeviceReportTest, TheDatabaseCountersAreTheRowsAfterPushesAndDeletes)
{
    const QString gate = RegisterDevice("001", "Gate", "127.0.0.10", 1);
    TDW_BizObject &biz = DW_BizObject();
    const QDateTime when(QDate(2026, 3, 14), QTime(9, 26));
    std::vector<TDW_BizObject::TPassEvent> pushed;
    // Three passes one minute apart, with the card numbers 00004240 to 00004242. They are not
    // registered here; only the number of stored events matters.
    for (int i = 0; i < 3; ++i)
        pushed.push_back(
            {"127.0.0.10", "0", QStringLiteral("0000424%1").arg(i), "0101", when.addSecs(60 * i), true});
    biz.StorePassEvents(pushed);
    for (const char *c : {"00000001", "00000002", "00000003"}) {
        ASSERT_TRUE(biz.NewUserCard(c, "", "", "0101"));
        ASSERT_TRUE(biz.AddCardDevice(c, gate));
    }
    // Marks two of the three cards as downloaded without contacting a controller. Deleting card 2
    // then leaves cards 1 and 3: a total of 2, with 1 downloaded and 1 not.
    biz.UpdateCardDownLoad("00000001", gate);
    biz.UpdateCardDownLoad("00000002", gate);
    biz.DeleteCard("00000002");  // the controller offline: a pending delete

    TDW_DeviceListRepForm rep;
    const TDataSetTableModel &grid = *rep.MGridModel;
    // Only one controller is registered, so its counters are in row 0.
    auto cell = [&](const char *field) {
        return grid.index(0, grid.ColumnOfField(QLatin1String(field))).data().toString();
    };
    EXPECT_EQ(cell("EventCount_UpLoaded"), "3");
    EXPECT_EQ(cell("CardCount_CPTotal"), "2");
    EXPECT_EQ(cell("CardCount_CPDownloaded"), "1");
    EXPECT_EQ(cell("CardCount_CPUnDownloaded"), "1");

    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("devices.pdf"));
    ASSERT_TRUE(rep.MakeReport().WritePdf(pdf));
    const QString text = PdfText(pdf);
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("UpLoaded Events\\s+3\\b"))))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Total Cards On PC\\s+2\\b"))));

    const QString xlsx = dir.filePath(QStringLiteral("devices"));
    ASSERT_TRUE(rep.ExportTo(xlsx));
    const TXlsxSheet sheet = ReadXlsx(xlsx + QStringLiteral(".xlsx"));
    // Finds the column whose title stands in row 1 and returns the value below it, so the test
    // does not depend on the column order. It searches columns A to Z. A missing title returns a
    // text that names it, which then shows in the failed comparison.
    auto exported = [&](const QString &title) {
        for (char col = 'A'; col <= 'Z'; ++col) {
            const QString c = QString(QLatin1Char(col));
            if (sheet.value(c + "1").Text == title)
                return sheet.value(c + "2").Text;
        }
        return QStringLiteral("(no column %1)").arg(title);
    };
    EXPECT_EQ(exported("UpLoaded Events"), "3");
    EXPECT_EQ(exported("Total Cards On PC"), "2");
    EXPECT_EQ(exported("Downloaded Cards On PC"), "1");
    EXPECT_EQ(exported("UnDownloaded Cards On PC"), "1");
}

// The title is still expected in the print, which proves that the text was really read. The
// missing "Cards Information", the start of both block headings, then shows that no block was
// printed.
TEST_P(DeviceReportTest, WithoutControllersCountsZeroAndPrintsNoBlock)
{
    TDW_DeviceListRepForm rep;
    EXPECT_EQ(rep.Label_TotalCount->text(), QStringLiteral("0"));
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("empty.pdf"));
    ASSERT_TRUE(rep.MakeReport().WritePdf(pdf));
    const QString text = PdfText(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("Report Device")));
    EXPECT_FALSE(text.contains(QStringLiteral("Cards Information")));
}

// Runs the three report tests once per database engine.
INSTANTIATE_TEST_SUITE_P(Engines, DeviceReportTest, QUORVIN_DB_ENGINES, DbEngineName);
