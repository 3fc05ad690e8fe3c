// Card files and the event worksheet, offscreen, on both engines: a *.CDS
// export imported into an emptied database, damaged and hostile files that
// change nothing, a *.CDF import onto a controller carried to a simulated
// one, and the worksheet read back.
#include "access_strings.h"
#include "framework_strings.h"
#include "keyloft_test_env.h"

#include "dbdataset.h"
#include "dwcardconsoleform.h"
#include "dwcardfileforms.h"
#include "dwcmdsender.h"
#include "formatsettings.h"
#include "tooloutput.h"
#include "udpcmdsendform.h"

#include <QPushButton>
#include <QStringDecoder>
#include <QToolButton>
#include <QXmlStreamReader>

#include <sys/stat.h>

namespace {
// A worksheet's cells as text ("A1" -> text).
QByteArray Utf16(const QString &text)
{
    // The encoder puts the bytes FF FE in front and then writes each UTF-16 unit low byte first,
    // whatever the machine's own byte order.
    QStringEncoder e(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    return e(text);
}
}  // namespace

// Each test works with files in a temporary directory of its own and drives the dialogs without a
// user: UI.FileAnswers supplies the file names that the file dialogs would return, and OnModal
// acts in place of the operator when a modal dialog opens.
class CardFileTest : public KeyloftTest {
protected:
    void SetUp() override
    {
        KeyloftTest::SetUp();
        // A skip or a fatal failure in the base class only returns from its own SetUp, so it has
        // to be looked for here before going on.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(Dir.isValid());
    }
    // Only builds the path; nothing is created, so a test can name a file that must not come to
    // exist.
    QString File(const char *name) const { return Dir.filePath(QLatin1String(name)); }
    // Without a matching row the default is an invalid QVariant, which reads as an empty string.
    QString Value(const QString &sql) { return Conn().SQLValue(sql, QVariant()).toString(); }
    // Counts of every table an import writes.
    QList<int> Counts()
    {
        // Taken before and after an import and compared. The counts show rows added or removed,
        // not values changed within a row, so tests that care about contents read the columns
        // themselves.
        return {Rows("SELECT COUNT(*) FROM DW_Card"), Rows("SELECT COUNT(*) FROM DW_CardPass"),
                Rows("SELECT COUNT(*) FROM DW_DeleteCard")};
    }
    // The cards with their entrances as text, by card number.
    QStringList CardsAndEntrances()
    {
        QStringList out;
        // The left joins keep a card without entrances as one row with an empty device name, while
        // a card with two entrances gives two rows. The fixed order makes two snapshots comparable
        // line by line.
        auto ds = Conn().OpenSQL(
            "SELECT c.CardNo, c.CardType, c.CardPerson, c.Remark, c.RoomNo, c.PassRuleStr, c.PassRule1, "
            "c.PassRule3, d.DeviceName FROM DW_Card c LEFT JOIN DW_CardPass p ON p.CardNo = c.CardNo LEFT "
            "JOIN DW_Device d ON d.DeviceID = p.DeviceID ORDER BY c.CardNo, d.DeviceName");
        for (ds->First(); !ds->Eof(); ds->Next()) {
            QStringList row;
            for (int i = 0; i < ds->FieldCount(); ++i)
                row << ds->Fields(i)->AsString();
            out << row.join(QLatin1Char('|'));
        }
        return out;
    }
    // The import dialog's rows as "card|value|exists|selected|entrances|problem".
    static QStringList DialogRows(const TDW_ImportCardsForm &d)
    {
        QStringList out;
        // Read while the dialog is open, because the selection and the problem texts belong to it;
        // the tests copy the rows out from within OnModal.
        for (int r = 0; r < d.RowCount(); ++r)
            out << QStringList{d.CellText(r, TDW_ImportCardsForm::colCardNo),
                               d.CellText(r, TDW_ImportCardsForm::colRoomNo),
                               d.RowExists(r) ? "exists" : "new",
                               d.IsSelected(r) ? "selected" : "-",
                               d.CellText(r, TDW_ImportCardsForm::colEntrances),
                               d.CellText(r, TDW_ImportCardsForm::colProblem)}
                       .join(QLatin1Char('|'));
        return out;
    }
    // The line of a card's element in a card file; 0 when it has none.
    static int LineOf(const QString &file, const QString &cardNo)
    {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        // The two bytes of the byte order mark are skipped before decoding, so this suits only the
        // little-endian files that the console writes.
        const QStringList lines =
            QString(QStringDecoder(QStringConverter::Utf16LE)(f.readAll().mid(2))).split(QLatin1Char('\n'));
        // Lines are counted from 1, as in the dialog's problem texts, and the first match wins
        // when a number is repeated.
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].contains(QStringLiteral("CardNo=\"%1\"").arg(cardNo)))
                return i + 1;
        return 0;
    }
    QTemporaryDir Dir;
};

TEST_P(CardFileTest, CdsExportImportedIntoAnEmptiedDatabaseGivesTheSameCardsAndEntrances)
{
    const QString gate = RegisterDevice("001", "Gate", "127.0.0.20");
    const QString lobby = RegisterDevice("002", "Lobby", "127.0.0.21");
    const QString gone = RegisterDevice("003", "Garage", "127.0.0.22");
    // The name holds every character that XML needs escaped, so it survives the round trip only if
    // writing and reading agree on the escapes.
    ASSERT_TRUE(DW_BizObject().NewUserCard("00000101", "Ann <&> \"O'Neil\"", "first floor", "A-0101"));
    ASSERT_TRUE(DW_BizObject().NewControlCard("00000202", "Guard", "", "101000"));
    // 16777215 is the highest card number accepted; 16777216 is refused in the bad values further
    // down.
    ASSERT_TRUE(DW_BizObject().NewUserCard("16777215", "", "", "0302"));
    const std::pair<const char *, QString> passes[] = {
        {"00000101", gate}, {"00000101", lobby}, {"00000202", gate}, {"16777215", gone}};
    for (const auto &[card, dev] : passes)
        ASSERT_TRUE(DW_BizObject().AddCardDevice(QLatin1String(card), dev));
    // The snapshot is taken while the garage still exists, so its last row names an entrance that
    // the import cannot restore.
    const QStringList before = CardsAndEntrances();

    TDW_CardConsoleForm console;
    console.Init();
    UI.FileAnswers << File("cards");  // the suffix is added
    console.Btn_ToolBar_Export->click();
    ASSERT_EQ(BoxTexts(), QStringList{"Succeed export cards"});
    QFile f(File("cards.CDS"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    ASSERT_TRUE(bytes.startsWith("\xFF\xFE"));
    // The mark was checked above and is cut off here, so that the text begins with the XML
    // declaration.
    const QString text = QStringDecoder(QStringConverter::Utf16LE)(bytes.mid(2));
    EXPECT_TRUE(text.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"Unicode\"?>")));
    // The guard's rule string 101000 comes out as separate flags, with the first and third set.
    EXPECT_TRUE(text.contains(QStringLiteral("PassRule1=\"True\" PassRule2=\"False\" PassRule3=\"True\"")));
    // An entrance is written by IP and device address and not by DeviceID, so another database can
    // match it to its own controllers.
    EXPECT_TRUE(text.contains(QStringLiteral("<Pass IP=\"127.0.0.21\" DevAddr=\"0\"/>")));

    // Another database: the same controllers but the garage, no cards.
    Conn().ExecSQL("DELETE FROM DW_CardPass");
    Conn().ExecSQL("DELETE FROM DW_Card");
    Conn().ExecSQL("DELETE FROM DW_Device WHERE DeviceID = ?", {gone});
    UI.Boxes.clear();
    UI.FileAnswers << File("cards.CDS");
    QStringList offered;
    // Runs when the import dialog opens and returns its result as the modal call's result. The
    // rows are copied into offered because the dialog is out of reach after the import. The cast
    // relies on the import dialog being the only modal dialog on this path.
    OnModal = [&](QDialog &d) {
        auto &dialog = static_cast<TDW_ImportCardsForm &>(d);
        offered = DialogRows(dialog);
        dialog.Btn_Add->click();
        return dialog.result();
    };
    console.Btn_ToolBar_Import->click();
    EXPECT_EQ(offered,
              (QStringList{"00000101|A-0101|new|selected|Gate, Lobby|", "00000202|101000|new|selected|Gate|",
                           "16777215|0302|new|selected|127.0.0.22 (not registered)|"}));
    EXPECT_EQ(BoxTexts(), QStringList{"Succeed import 3 cards"});
    QStringList expected = before;
    // Card 16777215 sorts last, so its row is the one to change: without the garage it has no
    // pass, and the left join leaves the device name empty.
    expected.last().replace(QLatin1String("Garage"), QString());
    EXPECT_EQ(CardsAndEntrances(), expected);
    // The console shows the three cards without being refreshed by the test.
    EXPECT_EQ(console.Query_Card->RecordCount(), 3);
    // The import stores authorisations only; they stay marked as not downloaded until a controller
    // has received them.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_CardPass WHERE Downloaded = 1"), 0);

    // Again over the same database: every card exists and is not taken;
    // selecting one adds only its missing entrance, and counts no card.
    Conn().ExecSQL("DELETE FROM DW_CardPass WHERE CardNo = '00000101' AND DeviceID = ?", {lobby});
    UI.Boxes.clear();
    UI.FileAnswers << File("cards.CDS");
    // Takes the place of the first handler. Row 0 is card 00000101, whose lobby entrance has just
    // been removed.
    OnModal = [&](QDialog &d) {
        auto &dialog = static_cast<TDW_ImportCardsForm &>(d);
        offered = DialogRows(dialog);
        dialog.Btn_Add->click();  // nothing selected: refused, stays open
        dialog.SetSelected(0, true);
        dialog.Btn_Add->click();
        return dialog.result();
    };
    console.Btn_ToolBar_Import->click();
    EXPECT_EQ(offered[0], QStringLiteral("00000101|A-0101|exists|-|Gate, Lobby|"));
    EXPECT_EQ(BoxTexts(), (QStringList{"Please select cards!", "Succeed import 0 cards"}));
    // The same list as after the first import: the missing lobby entrance is back and nothing else
    // has moved.
    EXPECT_EQ(CardsAndEntrances(), expected);
}

// A card number the file gives twice: the repeat is offered as a card that
// exists, left out unless chosen. The first row makes the card; a chosen
// repeat only adds its entrances and is not counted.
TEST_P(CardFileTest, ANumberRepeatedInTheFileIsOfferedAsOneThatExists)
{
    RegisterDevice("001", "Gate", "127.0.0.20");
    RegisterDevice("002", "Lobby", "127.0.0.21");
    TCardFileCard first;
    first.CardNo = QStringLiteral("00000501");
    first.CardType = QStringLiteral("User");
    first.CardPerson = QStringLiteral("Ann");
    first.RoomNo = QStringLiteral("0101");
    first.Passes = {{QStringLiteral("127.0.0.20"), QStringLiteral("0")}};
    // A copy keeps the number and type of the first card, while the holder, room and entrance
    // differ, so the stored row shows which of the two made it.
    TCardFileCard again = first;
    again.CardPerson = QStringLiteral("Bo");
    again.RoomNo = QStringLiteral("0202");
    again.Passes = {{QStringLiteral("127.0.0.21"), QStringLiteral("0")}};
    TCardFileCard other = first;
    other.CardNo = QStringLiteral("00000502");
    ASSERT_TRUE(WriteCardFile(File("twice.CDS"), {first, again, other}, true));

    const struct {
        const char *Name;
        bool TakeRepeat;
        QStringList Entrances;
    } cases[] = {{"repeat left out", false, {"Gate"}}, {"repeat chosen", true, {"Gate", "Lobby"}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // Both cases must begin without cards, or the first row would also be offered as existing
        // in the second case.
        Conn().ExecSQL("DELETE FROM DW_CardPass");
        Conn().ExecSQL("DELETE FROM DW_Card");
        TDW_CardConsoleForm console;
        console.Init();
        UI.Boxes.clear();
        UI.FileAnswers << File("twice.CDS");
        QStringList offered;
        OnModal = [&](QDialog &d) {
            auto &dialog = static_cast<TDW_ImportCardsForm &>(d);
            offered = DialogRows(dialog);
            // Row 1 is the repeat; rows keep the order of the file.
            if (c.TakeRepeat)
                dialog.SetSelected(1, true);
            dialog.Btn_Add->click();
            return dialog.result();
        };
        console.Btn_ToolBar_Import->click();
        EXPECT_EQ(offered, (QStringList{"00000501|0101|new|selected|Gate|", "00000501|0202|exists|-|Lobby|",
                                        "00000502|0101|new|selected|Gate|"}));
        // The count is 2 in both cases: 00000501 and 00000502 are new, and the chosen repeat adds
        // the lobby without counting as a card.
        EXPECT_EQ(BoxTexts(), QStringList{"Succeed import 2 cards"});
        // Holder and room stay those of the first row even when the repeat, with Bo and 0202, is
        // chosen.
        EXPECT_EQ(Value("SELECT CardPerson FROM DW_Card WHERE CardNo = '00000501'"), QStringLiteral("Ann"));
        EXPECT_EQ(Value("SELECT RoomNo FROM DW_Card WHERE CardNo = '00000501'"), QStringLiteral("0101"));
        QStringList entrances;
        auto rows = Conn().OpenSQL("SELECT d.DeviceName FROM DW_CardPass p JOIN DW_Device d ON d.DeviceID = "
                                   "p.DeviceID WHERE p.CardNo = '00000501' ORDER BY d.DeviceName");
        for (rows->First(); !rows->Eof(); rows->Next())
            entrances << rows->Fields(0)->AsString();
        EXPECT_EQ(entrances, c.Entrances);
    }
}

TEST_P(CardFileTest, DamagedHostileAndBadValuedFilesChangeNothing)
{
    const QString gate = RegisterDevice("001", "Gate", "127.0.0.20");
    ASSERT_TRUE(DW_BizObject().NewUserCard("00000001", "Kept", "", "0101"));
    const QList<int> counts = Counts();
    // A sound card whose number is not in the database. Placed inside damaged files, it would
    // raise the counts if an import stored what it had read before reaching the damage.
    const QString card = QStringLiteral("<Card CardNo=\"00000009\" CardType=\"User\" RoomNo=\"0909\">"
                                        "<Pass IP=\"127.0.0.20\" DevAddr=\"0\"/></Card>");
    const QString decl = QStringLiteral("<?xml version=\"1.0\" encoding=\"Unicode\"?>");
    // The card file's refusal, the file and why.
    const QString refusal = QStringLiteral("Invalid card file!\n") + File("bad.CDS") + ": ";
    // Error is only the beginning of the expected text, because the parser adds its own wording or
    // a line number. In the nested case chopped(7) takes off the closing Card tag, so the 100000
    // elements open inside the card and the tag is put back after them. The bytes that are not XML
    // begin with a zero, so their length of 10 is given explicitly.
    const struct {
        const char *Name;
        QByteArray Bytes;
        QString Error;
    } refused[] = {
        {"cut short", Utf16(decl + "<Root>" + card.left(40)), refusal + "Premature end of document. (line "},
        {"no Root", Utf16(decl + "<Cards>" + card + "</Cards>"), refusal + "The file holds no Root element."},
        {"no element", Utf16(decl), refusal + "Premature end of document. (line "},
        {"entity expansion",
         Utf16(decl + "<!DOCTYPE Root [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]>"
                      "<Root><Card CardNo=\"00000009\" CardType=\"User\" CardPerson=\"&b;\" RoomNo=\"0909\"/>"
                      "</Root>"),
         refusal + "A card file declares no document type."},
        {"external entity",
         Utf16(decl + "<!DOCTYPE Root [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><Root>&x;</Root>"),
         refusal + "A card file declares no document type."},
        {"not XML", QByteArray("\x00\x01\x02garbage", 10), refusal},
        {"nested deep inside a card",
         Utf16(decl + "<Root>" + card.chopped(7) + QStringLiteral("<x>").repeated(100000) +
               QStringLiteral("</x>").repeated(100000) + "</Card></Root>"),
         refusal + "The file's elements are nested deeper than a card file's."},
        {"larger than a card file can be", QByteArray(kMaxCardFileBytes + 1, ' '),
         refusal + "The file holds more than a card file can."},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.Name);
        QFile f(File("bad.CDS"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.Bytes);
        // Closed before the import so that the bytes have left the buffer when the file is read.
        f.close();
        UI.Boxes.clear();
        UI.FileAnswers << f.fileName();
        Opened.clear();
        EXPECT_EQ(ImportCardsFromFile(nullptr), -1);
        // Checked fatally, since the next line reads the first box.
        ASSERT_EQ(BoxTexts().size(), 1);
        EXPECT_TRUE(BoxTexts()[0].startsWith(c.Error)) << BoxTexts()[0].toStdString();
        EXPECT_TRUE(Opened.isEmpty());
        EXPECT_EQ(Counts(), counts);
    }
    // A pipe or a device is no card file: refused before it is opened
    // (a pipe's open would wait for a writer for ever).
    const QString pipe = File("pipe.CDS");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // The pipe has no writer and /dev/zero has no end, so reading either as a card file could not
    // finish.
    for (const QString &file : {pipe, QStringLiteral("/dev/zero")}) {
        SCOPED_TRACE(file.toStdString());
        UI.Boxes.clear();
        UI.FileAnswers << file;
        Opened.clear();
        EXPECT_EQ(ImportCardsFromFile(nullptr), -1);
        EXPECT_EQ(BoxTexts(), QStringList{file + ": " + APP_Tip_NotARegularFile});
        EXPECT_TRUE(Opened.isEmpty());
        EXPECT_EQ(Counts(), counts);
    }

    // Bad values are shown with the reason and cannot be taken; the sound
    // card beside them is.
    QList<TCardFileCard> cards;
    // In order: a number too short, one above 16777215 and one with a letter; rooms that are not
    // digits, above 7999 and too short; rules with a letter, too short and with nothing selected.
    // The next three become too long below, and only the last, 00000016, can be taken.
    const std::tuple<const char *, const char *, const char *> values[] = {
        {"123", "User", "0101"},           {"16777216", "User", "0101"},
        {"0000001x", "User", "0101"},      {"00000011", "User", "99AB"},
        {"00000012", "User", "8000"},      {"00000013", "User", "01"},
        {"00000014", "Control", "10a000"}, {"00000015", "Control", "1010"},
        {"00000017", "Control", "000000"}, {"00000018", "User", "0101"},
        {"00000019", "User", "0101"},      {"00000020", "User", "A-0101-------------x"},
        {"00000016", "Control", "110000"}};
    for (const auto &[no, type, value] : values) {
        TCardFileCard c;
        c.CardNo = QLatin1String(no);
        // The type has to be set first, because the next line asks IsUser() whether the value
        // belongs in the room number or in the rule string.
        c.CardType = QLatin1String(type);
        (c.IsUser() ? c.RoomNo : c.PassRuleStr) = QLatin1String(value);
        c.Passes.append({QStringLiteral("127.0.0.20"), QStringLiteral("0")});
        cards << c;
    }
    // Longer than their columns hold: refused, never cut.
    cards[9].CardPerson = QString(80, QLatin1Char('h'));
    // One character over the 200 that the column holds.
    cards[10].Remark = QString(201, QLatin1Char('r'));
    // The appended 0101 keeps the last four characters a valid room, so the length is the only
    // thing wrong with it.
    cards[11].RoomNo += QLatin1String("0101");
    ASSERT_TRUE(WriteCardFile(File("values.CDS"), cards, true));
    // Each refusal names the card's line of the file.
    auto lineOf = [this](const TCardFileCard &c) { return LineOf(File("values.CDS"), c.CardNo); };
    UI.Boxes.clear();
    UI.FileAnswers << File("values.CDS");
    QStringList offered;
    OnModal = [&](QDialog &d) {
        auto &dialog = static_cast<TDW_ImportCardsForm &>(d);
        // Everything is selected before the rows are read, which shows that a row with a problem
        // stays unselected even then.
        dialog.Btn_SelectAll->click();
        offered = DialogRows(dialog);
        EXPECT_EQ(dialog.GetSelCardList(), QStringList{"00000016"});
        dialog.Btn_Add->click();
        return dialog.result();
    };
    // The return value is the number of cards imported, here just 00000016.
    EXPECT_EQ(ImportCardsFromFile(nullptr), 1);
    const QStringList problems{"Invalid card No.!",
                               "Invalid card No.!",
                               "Invalid card No.!",
                               "Invalid room No.!",
                               "Invalid room No.!",
                               "Invalid room No.!",
                               "Invalid pass rule!",
                               "Invalid pass rule!",
                               "At least one pass rule must selected!",
                               "Field [CardPerson] holds at most 50 characters",
                               "Field [Remark] holds at most 200 characters",
                               "Field [RoomNo] holds at most 20 characters",
                               ""};
    // A fatal check, as the loop below uses one index for offered, problems and cards.
    ASSERT_EQ(offered.size(), problems.size());
    for (int i = 0; i < offered.size(); ++i) {
        const QString problem = problems[i].isEmpty()
                                    ? QString()
                                    : QStringLiteral("line %1: %2").arg(lineOf(cards[i])).arg(problems[i]);
        // A result of 0 would mean that the card was not found in the file, and the expected text
        // would then name a line that does not exist.
        EXPECT_TRUE(lineOf(cards[i]) > 2);
        // The separator is part of the comparison, so the whole problem column has to match; for
        // the sound card the row must end right after it.
        EXPECT_TRUE(offered[i].endsWith(QLatin1Char('|') + problem)) << offered[i].toStdString();
    }
    // The card kept from the start and 00000016.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_Card"), 2);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_CardPass WHERE CardNo = '00000016' AND DeviceID = ?", {gate}), 1);

    // Closing the dialog stores nothing.
    const QList<int> now = Counts();
    UI.FileAnswers << File("values.CDS");
    // Returns a result without pressing a button, as when the operator closes the window.
    OnModal = [](QDialog &) { return 11; };
    EXPECT_EQ(ImportCardsFromFile(nullptr), -1);
    EXPECT_EQ(Counts(), now);
}

TEST_P(CardFileTest, FilesDecodeByTheirByteOrderMark)
{
    // The ë is encoded differently in each of the three files, so a wrong choice of decoding would
    // show in the holder's name.
    const QString body = QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?><Root>"
                                        "<Card CardNo=\"00000007\" CardType=\"User\" CardPerson=\"Zoë\" "
                                        "RoomNo=\"0707\"/></Root>");
    // Both UTF-16 files declare the same encoding name, so only the mark tells their byte orders
    // apart.
    const struct {
        const char *Name;
        QByteArray Bytes;
    } files[] = {
        {"UTF-16 LE", Utf16(body.arg("Unicode"))},
        {"UTF-16 BE",
         QStringEncoder(QStringConverter::Utf16BE, QStringConverter::Flag::WriteBom)(body.arg("Unicode"))},
        {"UTF-8 mark",
         QStringEncoder(QStringConverter::Utf8, QStringConverter::Flag::WriteBom)(body.arg("UTF-8"))},
    };
    for (const auto &f : files) {
        SCOPED_TRACE(f.Name);
        QList<TCardFileCard> cards;
        QString error;
        ASSERT_TRUE(ParseCardFile(f.Bytes, cards, &error)) << error.toStdString();
        ASSERT_EQ(cards.size(), 1);
        EXPECT_EQ(cards[0].CardPerson, QStringLiteral("Zoë"));
        EXPECT_EQ(cards[0].RoomNo, QStringLiteral("0707"));
    }
}

TEST_P(CardFileTest, CdfImportedOntoAControllerAndCarriedToIt)
{
    StartTransport();
    // The gate has a simulated controller behind it, while the lobby is only a row in the
    // database; its cards are exported from there without any transport.
    TSimController &gate = AddController("001", "Gate");
    const QString lobby = RegisterDevice("002", "Lobby", "127.0.0.21");
    ASSERT_TRUE(DW_BizObject().NewUserCard("00000101", "Ann", "", "0101"));
    ASSERT_TRUE(DW_BizObject().NewControlCard("00000202", "Guard", "night", "101000"));
    ASSERT_TRUE(DW_BizObject().AddCardDevice("00000101", lobby));
    ASSERT_TRUE(DW_BizObject().AddCardDevice("00000202", lobby));
    ASSERT_TRUE(DW_BizObject().NewUserCard("00000303", "", "", "0303"));
    ASSERT_TRUE(DW_BizObject().AddCardDevice("00000303", gate.DeviceID));
    // The window hooks are emptied and registered again, so that the export and import called
    // below are the ones set up here.
    KeyloftWindows() = {};
    RegisterKeyloftWindows();
    std::unique_ptr<TDRDeviceItem> lobbyItem(DW_BizObject().GetDeviceItem(lobby));
    std::unique_ptr<TDRDeviceItem> gateItem(DW_BizObject().GetDeviceItem(gate.DeviceID));

    UI.FileAnswers << File("lobby");
    KeyloftWindows().ExportDeviceCards(nullptr, *lobbyItem);
    EXPECT_TRUE(BoxTexts().isEmpty());
    QList<TCardFileCard> written;
    // The name was given without a suffix, and the export for one device added .CDF.
    ASSERT_TRUE(ReadCardFile(File("lobby.CDF"), written));
    ASSERT_EQ(written.size(), 2);
    // The file of a single device leaves the entrances out; on import the cards go to the
    // controller chosen there.
    EXPECT_TRUE(written[0].Passes.isEmpty());
    EXPECT_EQ(written[1].Remark, QStringLiteral("night"));

    // A card file of a new card, the two of the lobby and one the gate holds.
    TCardFileCard fresh;
    fresh.CardNo = QStringLiteral("00000404");
    fresh.CardType = QStringLiteral("User");
    fresh.CardPerson = QStringLiteral("Bo");
    fresh.RoomNo = QStringLiteral("0404");
    // Keeps Bo and room 0404 from the copy, although the gate's own 00000303 has room 0303. The
    // controller's list at the end still shows 0303, so the file did not overwrite it.
    TCardFileCard held = fresh;
    held.CardNo = QStringLiteral("00000303");
    // And two the card console would refuse: offered with the reason and
    // their line, never stored, nor cut to fit.
    TCardFileCard longName = fresh, noRule;
    longName.CardNo = QStringLiteral("00000505");
    longName.CardPerson = QString(80, QLatin1Char('h'));
    noRule.CardNo = QStringLiteral("00000606");
    noRule.CardType = QStringLiteral("Control");
    noRule.PassRuleStr = QStringLiteral("000000");
    // The order matters: the dialog offers the rows as they stand in the file, with the lobby's
    // two first.
    written << fresh << held << longName << noRule;
    ASSERT_TRUE(WriteCardFile(File("gate.CDF"), written, false));
    const QString longNameLine = QStringLiteral("line %1: ").arg(LineOf(File("gate.CDF"), longName.CardNo)),
                  noRuleLine = QStringLiteral("line %1: ").arg(LineOf(File("gate.CDF"), noRule.CardNo));
    ASSERT_NE(longNameLine, noRuleLine);
    UI.FileAnswers << File("gate.CDF");
    QStringList offered;
    OnModal = [&](QDialog &d) {
        auto &dialog = static_cast<TDW_ImportCardsForm &>(d);
        // Copied before everything is selected, so the marks are the dialog's own first choice:
        // new cards without a problem.
        offered = DialogRows(dialog);
        dialog.Btn_SelectAll->click();
        dialog.Btn_Add->click();
        return dialog.result();
    };
    KeyloftWindows().ImportDeviceCards(nullptr, *gateItem);
    // The control card shows the code the controller keeps for rules 1 and 3.
    EXPECT_EQ(offered,
              (QStringList{"00000101|0101|new|selected|Gate|", "00000202|9905|new|selected|Gate|",
                           "00000404|0404|new|selected|Gate|", "00000303|0404|exists|-|Gate|",
                           "00000505|0404|new|-|Gate|" + longNameLine +
                               TextTooLongProblem(QStringLiteral("CardPerson"), 50),
                           "00000606|000000|new|-|Gate|" + noRuleLine + APP_DW_Error_MustSelectRule}));
    // 00000101 and 00000202 are already in the database but not on the gate, so here they are new
    // and counted along with 00000404.
    EXPECT_EQ(BoxTexts(), QStringList{"Succeed import 3 cards"});
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_Card WHERE CardNo IN ('00000505', '00000606')"), 0);
    // The three imported cards join 00000303, which the gate had before.
    EXPECT_EQ(DW_BizObject().GetDeviceCardNoList(gate.DeviceID),
              (QStringList{"00000101", "00000202", "00000303", "00000404"}));
    EXPECT_EQ(
        Conn().SQLValue("SELECT CardPerson FROM DW_Card WHERE CardNo = '00000404'", QVariant()).toString(),
        QStringLiteral("Bo"));

    // The new authorisations reach the controller with the next download.
    TDWCmdList cmds = DWCmdSender().GetSynchronizeCardCmdList(gate.DeviceID, gate.IP(), "0");
    TUDPCmdSendForm sending;
    ASSERT_EQ(sending.SendCmd(CmdPointers(cmds), false, false), 1);
    // Marks the cards as downloaded from the commands' outcome, so it has to follow the sending.
    DWCmdSender().UpdateCardDownLoad(cmds);
    EXPECT_EQ(gate.Ctl->CardLines(),
              (QStringList{"00000101=0101", "00000202=9905", "00000303=0303", "00000404=0404"}));
}

TEST_P(CardFileTest, EventWorksheetReadsBackAndNoEventsWriteNoFile)
{
    const QString gate = RegisterDevice("001", "Gate", "127.0.0.20");
    const QString lobby = RegisterDevice("002", "Lobby", "127.0.0.21");
    // The only card stored. The events also name 00000999, which has no row to take a holder or
    // remark from.
    ASSERT_TRUE(DW_BizObject().NewUserCard("00000101", "Ann", "desk", "0101"));
    int n = 0;
    // A pass at midnight, whose text leaves its time out, is a date-time
    // cell as every other.
    const QDateTime nine(QDate(2026, 3, 2), QTime(9, 15)), seven(QDate(2026, 3, 1), QTime(7, 0)),
        midnight(QDate(2026, 12, 16), QTime(0, 0));
    // Deliberately not in order of time: the worksheet is expected to list seven, nine and then
    // midnight.
    const std::tuple<const char *, bool, QDateTime> events[] = {
        {"00000101", true, nine}, {"00000999", false, seven}, {"00000101", true, midnight}};
    for (const auto &[card, passed, at] : events)
        Conn().ExecSQL(
            "INSERT INTO DW_PassRecord (PassID, DeviceID, CardNo, RoomNo, PassTime, Passed, CardType) "
            "VALUES (?, ?, ?, '0101', ?, ?, 'User')",
            {QStringLiteral("E%1").arg(++n), gate, QLatin1String(card), at, passed ? 1 : 0});
    KeyloftWindows() = {};
    RegisterKeyloftWindows();
    std::unique_ptr<TDRDeviceItem> gateItem(DW_BizObject().GetDeviceItem(gate));
    std::unique_ptr<TDRDeviceItem> lobbyItem(DW_BizObject().GetDeviceItem(lobby));

    UI.FileAnswers << File("events");
    KeyloftWindows().ExportDeviceEvents(nullptr, *gateItem);
    EXPECT_TRUE(BoxTexts().isEmpty());
    const TXlsxSheet sheet = ReadXlsx(File("events.xlsx"));
    const QStringList cols{"A", "B", "C", "D", "E"};
    // Reads columns A to E as text and leaves out F, the time, which is checked as a number
    // further down.
    auto row = [&](int r) {
        QStringList out;
        for (const QString &c : cols)
            out << sheet.value(c + QString::number(r)).Text;
        return out;
    };
    // The spreadsheet's day number of a time.
    auto serial = [](const QDateTime &t) {
        return QString::number(QDate(1899, 12, 30).daysTo(t.date()) +
                               t.time().msecsSinceStartOfDay() / 86400000.0);
    };
    EXPECT_EQ(row(1), (QStringList{"Card No.", "Room No.", "Card Person", "Remark", "Passed"}));
    EXPECT_EQ(sheet.value("F1").Text, "Time");
    // The room comes from the event itself, so it is filled in even for an unknown card, while
    // holder and remark stay empty.
    EXPECT_EQ(row(2), (QStringList{"00000999", "0101", "", "", "No"}));
    EXPECT_EQ(row(3), (QStringList{"00000101", "0101", "Ann", "desk", "Yes"}));
    EXPECT_EQ(row(4), (QStringList{"00000101", "0101", "Ann", "desk", "Yes"}));
    // In the order of the rows, so worksheet row r belongs to times[r - 2].
    const QDateTime times[] = {seven, nine, midnight};
    for (int r = 2; r <= 4; ++r) {
        const TXlsxCell time = sheet.value("F" + QString::number(r));
        // The cell must be typed as a number; a date stored as text would look similar but could
        // not be sorted or calculated with.
        EXPECT_TRUE(time.Number) << "row " << r << ": " << time.Text.toStdString();
        EXPECT_EQ(QString::number(time.Text.toDouble()), serial(times[r - 2])) << "row " << r;
    }
    // The row after the third event is empty, so the header and three events are all there is.
    EXPECT_TRUE(row(5).join(QString()).isEmpty());
    const QString styles = ZipEntry(File("events.xlsx"), QStringLiteral("xl/styles.xml"));
    EXPECT_TRUE(styles.contains(QLatin1String("<left style=\"thin\">"))) << styles.toStdString();
    EXPECT_TRUE(styles.contains(QLatin1String("patternType=\"solid\"")));

    // The lobby has no events: the export leaves no file behind and shows no box either.
    UI.FileAnswers << File("none");
    KeyloftWindows().ExportDeviceEvents(nullptr, *lobbyItem);
    EXPECT_FALSE(QFile::exists(File("none.xlsx")));
    EXPECT_TRUE(BoxTexts().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Engines, CardFileTest, QUORVIN_DB_ENGINES, DbEngineName);
