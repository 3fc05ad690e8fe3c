// The console's short messages (their encoding, the window and its
// recipient picker), the trace window against simulated devices on both
// engines, and the playback tile on recordings made by the console's own
// recorder.
#include "wardruntestdb.h"
#include "appmessage.h"
#include "avi_writer.h"
#include "console_strings.h"
#include "deviceitem.h"
#include "devsim.h"
#include "call_device.h"
#include "dmbiz.h"
#include "language.h"
#include "mediaclips.h"
#include "mylist.h"
#include "nettest_support.h"
#include "replaydock.h"
#include "udpcmd.h"
#include "udptransfer.h"
#include "wardrunbiz.h"
#include "wardrunmessageform.h"
#include "wardrunmsgcodec.h"
#include "wardrunrecordplayframe.h"
#include "wardrunrecords.h"
#include "wardrunsettings.h"
#include "wardrunwindowservices.h"
#include "wardruntraceform.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// fromHex skips characters that are not hex digits, so expected bytes may be written in any
// grouping but must consist of whole digit pairs.
ByteString Hex(const char *hex)
{
    return QByteArray::fromHex(hex);
}
// Builds the run of full-width blanks that pads a line: Repeat("a1a1", 12) gives 24 bytes, which
// with two encoded characters of 2 bytes makes the 28 of a line.
ByteString Repeat(const char *pairHex, int times)
{
    ByteString out;
    for (int i = 0; i < times; ++i)
        out += Hex(pairHex);
    return out;
}

// ---- message encoding

TEST(WardrunMsgCodecTest, SubjectLinesByLanguage)
{
    // With empty tables no code is swapped, so the rows below test the language's encoding and the
    // padding alone.
    const TMsgTables none;
    struct TCase {
        const char *Language;
        bool Big5;
        QString Text;
        ByteString Want;
    };
    // Every expected value is 28 bytes long, whatever the language. A double-byte line holds 14
    // pairs: "Hi" takes 4 bytes and 12 pad pairs take 24. A single-byte line pads with plain
    // spaces: "Hi" takes 2 bytes and 26 spaces follow. The Russian row shows the fallback of a
    // single-byte line: the two Cyrillic letters become 3f each and the "!" stays 21.
    const TCase cases[] = {
        {"ENU", false, "Hi", Hex("4869") + ByteString(26, ' ')},
        {"CHS", false, "Hi", Hex("a3c8a3e9") + Repeat("a1a1", 12)},
        {"CHT", true, "Hi", Hex("a2d6a2f1") + Repeat("a140", 12)},
        // Through Big5 to GBK, but the Big5 blank pair stays the pad.
        {"CHT", false, "Hi", Hex("a3c8a3e9") + Repeat("a140", 12)},
        {"CHT", true, "H i", Hex("a2d6a140a2f1") + Repeat("a140", 11)},
        {"RUS", false, QString::fromUtf8("Да!"), Hex("3f3f21") + ByteString(25, ' ')},
        {"TRK", false, QString::fromUtf8("ğ"), Hex("f0") + ByteString(27, ' ')},
        {"DEU", false, QString::fromUtf8("ß"), Hex("df") + ByteString(27, ' ')},
        // A character GBK lacks becomes its full-width question mark: the
        // letter after it keeps its pair.
        {"CHS", false, QString::fromUtf8("\U0001F600A"), Hex("a3bfa3c1") + Repeat("a1a1", 12)},
        {"CHT", true, QString::fromUtf8("\U0001F600A"), Hex("a148a2cf") + Repeat("a140", 12)},
        // Fourteen Chinese characters fill a line; the rest is cut.
        {"CHS", false, QString(20, QChar(0x4E00)), Repeat("d2bb", 14)},
        {"ENU", false, QString(40, 'x'), ByteString(28, 'x')},
    };
    // Encoding and padding are separate steps and are checked together. The bytes are compared as
    // spaced hex so that a mismatch prints readably, with the row's language and flag beside it.
    for (const TCase &c : cases) {
        const TMsgEncoding enc = MsgEncodingFor(c.Language, c.Big5);
        const ByteString got = PadMsgLine(EncodeMsgLine(c.Text, enc, none), enc);
        EXPECT_EQ(got.toHex(' '), c.Want.toHex(' '))
            << c.Language << " big5=" << c.Big5 << " " << c.Text.toStdString();
    }
    // The limit counts characters, not bytes: 28 bytes hold 14 pairs or 28 single bytes. The Big5
    // flag has no effect on a single-byte language, so FRA with the flag set still gives 28.
    EXPECT_EQ(MsgEncodingFor("CHS", false).MaxLineChars(), 14);
    EXPECT_EQ(MsgEncodingFor("FRA", true).MaxLineChars(), 28);
}

// Covers the body of a message, which is cut into fixed fields, and the tables that swap one GBK
// code for another after encoding.
TEST(WardrunMsgCodecTest, ContentFieldsAndCharacterTables)
{
    const TMsgTables none;
    const TMsgEncoding enu = MsgEncodingFor("ENU", false);
    // The body has four fields of 28 bytes, 112 in all, and a line break moves to the next field.
    // "ab" fills bytes 0 to 27, "cd" 28 to 55, and the last 56 bytes are blanks.
    const ByteString content = EncodeMsgContent("ab\r\ncd", enu, none);
    ASSERT_EQ(content.size(), 112);
    EXPECT_EQ(content.mid(0, 28), ByteString("ab") + ByteString(26, ' '));
    EXPECT_EQ(content.mid(28, 28), ByteString("cd") + ByteString(26, ' '));
    EXPECT_EQ(content.mid(56), ByteString(56, ' ')) << "two fields of pad only";
    // The splitter does not stop at the four lines that fit: a fifth line is returned too, so a
    // caller can see that the text is too long.
    EXPECT_EQ(MsgContentLines("1\n2\n3\n4\n5").size(), 5);

    // The tables: the second shorter than the first cuts the first; each
    // code is compared through the whole table, so A -> B -> C chains.
    QTemporaryDir dir;
    {
        // The inner block closes both files before the tables are loaded; until then the written
        // bytes could still sit in QFile's buffer.
        QFile f(dir.filePath("GBKF.txt"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Codes pair up by position: a3c8 goes to a3e9 and a3e9 goes to b0a1. The third code,
        // d2bb, has no partner in the second file and is dropped.
        f.write(Hex("a3c8"
                    "a3e9"
                    "d2bb"));
        QFile j(dir.filePath("GBKJ.txt"));
        ASSERT_TRUE(j.open(QIODevice::WriteOnly));
        j.write(Hex("a3e9"
                    "b0a1"));
    }
    LoadConvertTables(dir.path() + "/");
    const TMsgTables &t = MsgConvertTables();
    EXPECT_EQ(t.From, Hex("a3c8a3e9"));
    const TMsgEncoding chs = MsgEncodingFor("CHS", false);
    // "H" is a3c8, becomes a3e9 by the first entry and then b0a1 by the second; "i" starts as a3e9
    // and also ends as b0a1. A lookup that stopped at the first match would give a3e9b0a1.
    EXPECT_EQ(EncodeMsgLine("Hi", chs, t).toHex(), "b0a1b0a1");
    EXPECT_EQ(EncodeMsgLine(QString(QChar(0x4E00)), chs, t).toHex(), "d2bb") << "the cut code stays";
    EXPECT_EQ(SwapCodePairs(Hex("a3c8a3"), t).toHex(), "b0a1a3") << "an odd last byte stays";
    EXPECT_EQ(EncodeMsgLine("Hi", MsgEncodingFor("CHT", true), t).toHex(), "a2d6a2f1") << "Big5: no swap";

    // A reload replaces what was loaded before instead of adding to it, so "Hi" is back to its
    // plain codes. It also leaves the shared tables empty for the tests that run afterwards.
    QFile::remove(dir.filePath("GBKJ.txt"));
    LoadConvertTables(dir.path() + "/");
    EXPECT_TRUE(MsgConvertTables().From.isEmpty()) << "a missing second table empties both";
    EXPECT_EQ(EncodeMsgLine("Hi", chs, MsgConvertTables()).toHex(), "a3c8a3e9");
}

// ---- windows on a database, against simulated devices

constexpr const char *kMonitorIP = "127.0.0.30";
// Addresses in 127.x.x.x are all loopback, so a simulated device can have an IP of its own on one
// machine. The last number matters too: the recipient list is expected in the order of these IPs.
constexpr const char *kGateIP = "127.0.0.31";
constexpr const char *kGuardIP = "127.0.0.32";

// Runs each test on a database prepared by the base class. The business objects, the language and
// the UDP transport are shared by the whole process, so SetUp points the business objects at this
// test's connection and TearDown detaches them again.
class WardrunWindowsDbTest : public TWardrunDbTest {
protected:
    void SetUp() override
    {
        TWardrunDbTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function. Without this
        // check the lines below would go on to use a connection that may not be there.
        if (IsSkipped() || HasFatalFailure())
            return;
        Wardrun_BizObject().SetConnection(&Conn());
        DM_BizObject().SetConnection(&Conn());
        // English is a single-byte language, so a message line in these tests holds 28 characters
        // padded with spaces.
        SetLanguageCode("ENU");
        // The controller of the building with a monitor of its own, a
        // second monitor whose name holds LIKE's wildcards, a guard unit and
        // a disabled controller.
        Gate = SaveTestDevice(DM_BizObject(), "DS00000001", "Gate", kGateIP, "", "0000000001", 0, "", "C0C0");
        // This monitor has the controller's own IP. The recipient test relies on it to check how
        // two entries with an equal IP are ordered.
        SaveTestDevice(DM_BizObject(), "IM00000001", "Flat 101", kGateIP, "0101", "0000000013", 1,
                       "DS00000001", "0101");
        SaveTestDevice(DM_BizObject(), "IM00000002", "Flat 100%_B", kMonitorIP, "0202", "0000000013", 1,
                       "DS00000001", "0202");
        SaveTestDevice(DM_BizObject(), "GL00000001", "Desk", kGuardIP, "", "0000000005", 0, "", "0000");
        SaveTestDevice(DM_BizObject(), "DS00000009", "Old gate", "127.0.0.39", "", "0000000001", 0, "",
                       "C0C0", false);
    }
    // The order matters: the call devices refer to the simulated devices and go first, then the
    // transport stops, and the connection is detached before the base class ends it. GoogleTest
    // also calls this after a skipped SetUp, so it has to work when no device was started.
    void TearDown() override
    {
        Calls.clear();
        Devices.clear();
        UDPCmdTransfer().Stop();
        InitUDPCmdTransfer({});
        Wardrun_BizObject().SetConnection(nullptr);
        DM_BizObject().SetConnection(nullptr);
        TWardrunDbTest::TearDown();
    }
    static void SetLanguageCode(const char *code)
    {
        SetCurrLanguageIndex(Languages().IndexOfCode(QString::fromLatin1(code)));
    }
    // The console's transport on 127.0.0.241 and a simulated call device.
    TSimCallDevice &StartDevice(const char *ip, TSimCallDevice::TConfig config)
    {
        // Every call sets up the transport anew, so a test calls this once. The transport starts
        // first because the device's configuration takes its ports from the transport's settings.
        InitUDPCmdTransfer(TestPcSettings());
        EXPECT_TRUE(UDPCmdTransfer().Start());
        TSimDevice::TConfig cfg;
        cfg.IP = ip;
        cfg.PcCommandPort = UDPCmdTransfer().Settings().CommandPort;
        cfg.PcOnlinePort = UDPCmdTransfer().Settings().OnlinePort;
        // Devices are held by pointer, so the reference kept by the call device and the one
        // returned stay valid when the vectors grow. They end in TearDown.
        Devices.push_back(std::make_unique<TSimDevice>(cfg));
        // The call device is attached before the simulated device starts, so it is in place when
        // the first command can arrive.
        Calls.push_back(std::make_unique<TSimCallDevice>(*Devices.back(), config));
        EXPECT_TRUE(Devices.back()->Start());
        return *Calls.back();
    }
    // What the event pump hands a window: the next received command of code/sub.
    std::unique_ptr<TUDPCmd> Received(uint8_t code, uint8_t sub)
    {
        std::unique_ptr<TUDPCmd> got;
        // Commands with another code are taken from the queue and dropped, so a test must wait for
        // commands in the order they arrive. The search stops at the first match and leaves later
        // ones queued.
        const auto picked = [&] {
            while (auto cmd = UDPCmdTransfer().PickCmd())
                if (cmd->FCmdCode == code && cmd->FSubCode == sub) {
                    got = std::move(cmd);
                    return true;
                }
            return false;
        };
        // qWaitFor keeps the event loop running while it polls, for up to 5 seconds. On a timeout
        // the result is null, which is why callers assert it before use.
        EXPECT_TRUE(QTest::qWaitFor(picked, 5000))
            << "no command " << int(code) << " " << int(sub) << " came";
        return got;
    }
    TDeviceItem Gate;
    // Members are destroyed in reverse order, which would end Devices before the Calls that refer
    // to them. TearDown therefore empties Calls explicitly.
    std::vector<std::unique_ptr<TSimCallDevice>> Calls;
    std::vector<std::unique_ptr<TSimDevice>> Devices;
};

TEST_P(WardrunWindowsDbTest, RecipientsAreMonitorsAndCameraUnitsFilteredLiterally)
{
    // Joins name, device address and unified address into one string, so a comparison covers the
    // fields and the order of the rows together.
    auto names = [&](const QString &filter) {
        QStringList out;
        for (const TMsgRecipient &r : LoadMsgRecipients(Conn(), filter))
            out << r.DeviceName + "|" + r.DevAddr + "|" + r.UnifyAddr;
        return out;
    };
    // By numeric IP: .30 before .31, .39; the camera units of the
    // controllers (the disabled one too, as the list has always shown them).
    EXPECT_EQ(names(""), (QStringList{"Flat 100%_B|0202|0202", "Gate-*|*|0000", "Flat 101|0101|0101",
                                      "Old gate-*|*|0000"}));
    // The filter ignores blanks around the text and the case of letters: "  GATE " finds both
    // "Gate" and "Old gate".
    EXPECT_EQ(names("  GATE "), (QStringList{"Gate-*|*|0000", "Old gate-*|*|0000"}));
    // Unescaped in a LIKE pattern, "%_" would match any name that is not empty, and "1_1" in the
    // next check would match "101".
    EXPECT_EQ(names("%_"), QStringList{"Flat 100%_B|0202|0202"}) << "wildcards match only themselves";
    EXPECT_EQ(names("1_1"), QStringList{});
    EXPECT_EQ(names("O'Neil"), QStringList{}) << "a quote is only a character";

    TWardrunSelectIMForm picker;
    EXPECT_EQ(picker.Grid->rowCount(), 4);
    // Changing the text filters the grid at once, without a button. No row is clicked either, so
    // Current() must find the one remaining row by itself.
    picker.Edit_Filter->setText("101");
    ASSERT_EQ(picker.Grid->rowCount(), 1);
    TMsgRecipient r;
    ASSERT_TRUE(picker.Current(r));
    EXPECT_EQ(r.IP, kGateIP);
    EXPECT_EQ(r.UnifyAddr, "0101");
    EXPECT_EQ(picker.Edit_Filter->maxLength(), 20);
}

// Follows one message through its life: refused by the form's checks, sent, stored, marked as
// delivered, and loaded back for editing.
TEST_P(WardrunWindowsDbTest, AMessageIsCheckedSentStoredAndMarkedByItsDeliveryReport)
{
    // The scripted service stands in for the message boxes and records their texts. The scope
    // installs it, so it has to exist before the form is used.
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    // The address bytes 02 02 are the 0202 stored for "Flat 100%_B", so the simulated monitor
    // answers as that recipient.
    TSimCallDevice &monitor =
        StartDevice(kMonitorIP, TSimCallDevice::IndoorMonitor("127.0.0.241", ByteString("\x02\x02", 2)));
    TWardrunMessageForm form;
    EXPECT_EQ(form.Label_Recipient->text(), QStringLiteral("Recipients"));
    // The click handler raises EAbort after showing a refusal. Called directly, the exception
    // would leave the test, so it is caught here.
    auto send = [&] {
        try {
            form.Btn_SendClick();
        } catch (const EAbort &) {
            // The refusal's box is what the test reads.
        }
    };
    // The checks, each with its box; nothing leaves.
    form.Edit_Subject->setText("Hi");
    // Subject and content are valid at first, so the missing recipient is the sole reason for the
    // first refusal.
    form.Memo_Content->setPlainText("Water off\nat noon");
    send();
    EXPECT_EQ(ui.BoxTexts().last(), APP_Wardrun_Tip_InputDest);
    form.SetRecipient({"Flat 100%_B", kMonitorIP, "0202", "0202"});
    form.Memo_Content->setPlainText("1\n2\n3\n4\n5");
    send();
    EXPECT_EQ(ui.BoxTexts().last(), APP_Wardrun_Tip_InvalidContentLine);
    // 29 characters are one more than a single-byte line holds.
    form.Memo_Content->setPlainText(QString(29, 'x'));
    send();
    EXPECT_EQ(ui.BoxTexts().last(), APP_Wardrun_Tip_InvalidContent);
    // The content is still one character too long here, yet the box asks for the subject: the
    // subject is checked before the length of the lines.
    form.Edit_Subject->clear();
    send();
    EXPECT_EQ(ui.BoxTexts().last(), APP_Wardrun_Tip_InputSubject);
    EXPECT_TRUE(monitor.State().Messages.empty());

    // Sent: the device has it in the line fields, the history has it on top
    // with no report yet.
    form.Edit_Subject->setText("Hi");
    form.Memo_Content->setPlainText("Water off\nat noon");
    send();
    EXPECT_EQ(ui.BoxTexts().last(), APP_Wardrun_Tip_SendMessageSucc);
    ASSERT_EQ(monitor.State().Messages.size(), 1u);
    const TSimShortMessage m = monitor.State().Messages.front();
    EXPECT_EQ(m.Subject, ByteString("Hi") + ByteString(26, ' '));
    EXPECT_EQ(m.Content.left(28), ByteString("Water off") + ByteString(19, ' '));
    ASSERT_EQ(form.List_Msg->Count(), 1);
    // Image 3 marks a message still waiting for its report; the same row shows image 1 after the
    // report has been stored.
    EXPECT_EQ(form.List_Msg->Item(0)->StateImageIndex(), 3);
    const TMessageList stored = Wardrun_BizObject().GetMessageList();
    ASSERT_EQ(stored.size(), 1);
    // The ID stored with the message is the one the device received. The delivery report carries
    // it back, and that is how the row is found again.
    EXPECT_EQ(stored[0]->FCmdID, m.CmdID);
    EXPECT_EQ(stored[0]->FRecipients, "Flat 100%_B");
    EXPECT_FALSE(stored[0]->FReplyed);
    // The list holds plain pointers that belong to the caller, so they are deleted here.
    qDeleteAll(stored);

    // The device's delivery report, handled as the event pump does.
    std::unique_ptr<TUDPCmd> report = Received(0xE2, 0x04);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->FCmdID, m.CmdID);
    // The sender's IP and the command ID together select the stored message. This changes the
    // database alone; the form shows it after ReloadMsg.
    EXPECT_TRUE(Wardrun_BizObject().SetMessageReturn(report->FFromIP, report->FCmdID, true));
    form.ReloadMsg();
    ASSERT_EQ(form.List_Msg->Count(), 1);
    EXPECT_EQ(form.List_Msg->Item(0)->StateImageIndex(), 1);

    // A device that refuses: the failure box, nothing stored.
    monitor.SetAnswer(TSimCallOp::QueryMessage, TSimAnswer::Refuse());
    // The boxes still hold the message sent before, so it passes the checks again and fails only
    // because the device refuses. The history count stays at 1.
    send();
    EXPECT_EQ(ui.BoxTexts().last(), APP_Wardrun_Tip_SendMessageFail);
    EXPECT_EQ(form.List_Msg->Count(), 1);

    // A double click brings the message back into the boxes.
    form.Btn_ClearClick();
    // The boxes are emptied first, so the text found below must come from the list item. The
    // padding is gone and the two lines are joined by a line break again.
    EXPECT_TRUE(form.Edit_Recipient->text().isEmpty());
    form.LoadItem(form.List_Msg->Item(0));
    EXPECT_EQ(form.Edit_Subject->text(), "Hi");
    EXPECT_EQ(form.Memo_Content->toPlainText(), "Water off\nat noon");
}

// Follows a traced device from the picker into the list, through the display of its lines, to the
// stop commands sent on closing and on removal.
TEST_P(WardrunWindowsDbTest, TraceWindowStartsShowsAndStopsTracing)
{
    TSimCallDevice::TConfig controller = TSimCallDevice::DoorStation("127.0.0.241", 1);
    // The simulated controller gets the address stored for "Gate". The trace window needs it to
    // match, as the same IP with another address is treated as unlisted further down.
    controller.DevAddr = ByteString("\xC0\xC0", 2);
    TSimCallDevice &gate = StartDevice(kGateIP, controller);
    TWardrunTraceForm form;
    // The picker: enabled controllers and guard units, not the listed ones.
    {
        // The callback tells the picker which devices are already listed. Answering false for
        // every device makes it offer the full choice.
        TSelTraceDeviceForm picker([&](const TDeviceItem &) { return false; }, &form);
        QStringList offered;
        for (int i = 0; i < picker.CLB_Device->count(); ++i)
            offered << picker.CLB_Device->item(i)->text();
        EXPECT_EQ(offered, (QStringList{"Gate (127.0.0.31)", "Desk (127.0.0.32)"}));
        picker.CLB_Device->item(0)->setCheckState(Qt::Checked);
        const auto picked = picker.GetSelList();
        ASSERT_EQ(picked.size(), 1u);
        // An empty list is accepted and adds nothing. The list with two clones of one device then
        // hands their ownership to the form.
        form.AddDevices({});
        std::vector<std::unique_ptr<TDeviceItem>> once;
        once.push_back(picked[0]->Clone());
        once.push_back(picked[0]->Clone());
        form.AddDevices(std::move(once));
    }
    EXPECT_EQ(form.DeviceCount(), 1) << "the same device twice is listed once";
    EXPECT_TRUE(gate.WaitRequests(TSimCallOp::TraceStart, 1, 3000));
    // The wait alone would be met by the first request. The exact count shows that the duplicate
    // did not start a second trace.
    EXPECT_EQ(gate.State().Requests[TSimCallOp::TraceStart], 1);
    {
        TSelTraceDeviceForm picker([&](const TDeviceItem &d) { return form.IsDeviceInSel(d); }, &form);
        EXPECT_EQ(picker.CLB_Device->count(), 1) << "the listed gate is not offered again";
    }

    // A line from the listed device, then one from an address it does not list.
    gate.PushTraceLine("door 1 opened\r\n");
    std::unique_ptr<TUDPCmd> line = Received(0xE2, 0x05);
    ASSERT_TRUE(line);
    // No event pump runs here, so the test passes the received command to the form itself.
    form.DoProcEvent(*line);
    const QStringList memo = form.Memo_Trace->toPlainText().split('\n');
    // One event gives two lines, a heading with the device and the text. The line break at the end
    // of the text must not add an empty third line.
    ASSERT_EQ(memo.size(), 2);
    EXPECT_TRUE(memo[0].endsWith("   Device:Gate (127.0.0.31)")) << memo[0].toStdString();
    EXPECT_EQ(memo[1], "door 1 opened");
    // The data begins with the two address bytes. Changing C0C0 to C0C1 makes the sender unknown
    // while its IP stays the same.
    line->FCmdData.replace(0, 2, ByteString("\xC0\xC1", 2));
    // The command keeps its parsed form, which still has the old address. It must be dropped so
    // that the changed bytes are read.
    line->FParse.reset();
    form.DoProcEvent(*line);
    EXPECT_TRUE(form.Memo_Trace->toPlainText().contains("   IP:127.0.0.31 DevAddr:C0C1"))
        << form.Memo_Trace->toPlainText().toStdString();

    // The memo keeps its last lines only.
    for (int i = 0; i < TWardrunTraceForm::MaxTraceLines; ++i)
        form.DoProcEvent(*line);
    // The loop sends as many events as the memo may have lines, on top of those already shown, so
    // reaching exactly the limit means that old lines were removed.
    EXPECT_EQ(form.Memo_Trace->document()->blockCount(), TWardrunTraceForm::MaxTraceLines);

    // Closing stops tracing and keeps the list; removing stops it for one.
    form.show();
    form.close();
    EXPECT_TRUE(gate.WaitRequests(TSimCallOp::TraceStop, 1, 3000));
    EXPECT_EQ(form.DeviceCount(), 1);
    form.LB_Device->setCurrentRow(0);
    form.Btn_RemoveClick();
    // The count goes from 1 to 2: removing a device sends its own stop, even though closing the
    // window has already sent one.
    EXPECT_TRUE(gate.WaitRequests(TSimCallOp::TraceStop, 2, 3000));
    EXPECT_EQ(form.DeviceCount(), 0);
    EXPECT_EQ(form.LB_Device->count(), 0);
}

// Instantiates the database tests once for each engine in QUORVIN_DB_ENGINES, with DbEngineName
// supplying the suffix of the test names.
INSTANTIATE_TEST_SUITE_P(Engines, WardrunWindowsDbTest, QUORVIN_DB_ENGINES, DbEngineName);

// ---- the playback tile

class WardrunPlaybackTileTest : public ::testing::Test {
protected:
    // Records the clips once for the whole suite, with the recorder whose files the tile has to
    // play.
    static void SetUpTestSuite()
    {
        // GStreamer's fakesink discards its input, so no screen or sound card is needed. With
        // sync=true it still follows the clock, so two seconds of recording take two seconds to
        // play, which the position checks rely on.
        qputenv("REPLAYDOCK_VIDEO_SINK", "fakesink sync=true");
        qputenv("REPLAYDOCK_AUDIO_SINK", "fakesink sync=true");
        Dir = new QTemporaryDir;
        const auto frames = mediaclips::SplitM4v(mediaclips::ReadFile(mediaclips::ClipDir() + "/main.m4v"));
        ASSERT_GE(frames.size(), 50u);
        std::vector<int16_t> tone(320);
        // A square wave with a period of 20 samples. The 50 blocks of 320 samples make 16000
        // samples in two seconds, or 8000 per second, so the tone is 400 Hz.
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = int16_t((i % 20) < 10 ? 3000 : -3000);
        // Two seconds, with and without video.
        for (const bool video : {true, false}) {
            TAviRecorder rec;
            ASSERT_EQ(rec.Open(File(video ? "call.avi" : "voice.avi").toStdString(), {video, true, false},
                               720, 576),
                      TAviRecorder::TOpenResult::Ok);
            for (size_t i = 0; i < 50; ++i) {
                if (video)
                    rec.WriteVideo(frames[i].data.data(), frames[i].data.size(), frames[i].key);
                // The size is given in bytes: 320 samples of 2 bytes are 640. One block goes with
                // each video frame, 50 of each, which keeps both streams equally long.
                rec.WriteAudio(TAviStream::ReceivedAudio, tone.data(), tone.size() * 2);
            }
            ASSERT_TRUE(rec.Close());
        }
        QImage pic(320, 240, QImage::Format_RGB32);
        pic.fill(QColor(20, 120, 200));
        ASSERT_TRUE(pic.save(File("shot.jpg"), "JPG"));
    }
    // Deleting the QTemporaryDir removes the clips and the snapshots from disk. It waits until the
    // suite ends because the tests share the folder.
    static void TearDownTestSuite()
    {
        delete Dir;
        Dir = nullptr;
    }
    void SetUp() override
    {
        TWardrunWindowServices start;
        start.Settings = TWardrunSettings();
        // Snapshots go below the temporary folder. The test does not create "caps", so taking a
        // snapshot has to work without it.
        start.Settings->Capture_Path = Dir->filePath("caps") + "/";
        FSettings = std::make_unique<TWardrunWindowServicesScope>(std::move(start));
        // The playback library is set up before a test makes its tiles, and 0 means success. The
        // tiles are local to the test bodies, so they are gone when TearDown shuts the library
        // down.
        ASSERT_EQ(Replaydock::InitDll(720, 576, 8, 8, 2, 2), 0);
    }
    void TearDown() override { Replaydock::UnInitDll(); }
    static QString File(const char *name) { return Dir->filePath(name); }
    // The start time is two seconds before the full hour, so playing a two-second clip to its end
    // carries both minute and hour: 10:59:58 becomes 11:00:00.
    static TRecordItem Record(const char *type, const QString &file)
    {
        TRecordItem r;
        r.FMediaType = type;
        r.FFileName = file;
        r.FRecordTime = QDateTime(QDate(2026, 3, 4), QTime(10, 59, 58));
        r.FIP = "127.0.0.30";
        r.FDispAddr = "030-0202";
        return r;
    }
    static QTemporaryDir *Dir;
    std::unique_ptr<TWardrunWindowServicesScope> FSettings;
};
QTemporaryDir *WardrunPlaybackTileTest::Dir = nullptr;

// Takes one tile through its states: playing, paused, stopped at the end, playing again, stopped
// by a call, and closed.
TEST_F(WardrunPlaybackTileTest, PlaysPausesEndsRewoundAndPlaysAgain)
{
    TWardrunRecordPlayFrame tile(1, nullptr);
    tile.resize(352, 288);
    int changes = 0;
    QObject::connect(&tile, &TWardrunRecordPlayFrame::StateChange, [&] { ++changes; });
    ASSERT_TRUE(tile.OpenRecord(Record("AV", File("call.avi"))));
    EXPECT_EQ(tile.State(), TRecordPlayState::rpsPlaying);
    EXPECT_TRUE(tile.FileOpened());
    EXPECT_EQ(tile.Length(), 2);
    EXPECT_GT(changes, 0);

    // The time shown is the start plus the position, the hour carried.
    tile.Pause();
    EXPECT_EQ(tile.State(), TRecordPlayState::rpsPaused);
    // The tile is paused first so that the position does not run on. A seek takes effect later,
    // hence the wait before the time is read.
    tile.SetPosition(1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return tile.Position() == 1; }, 3000));
    EXPECT_EQ(tile.TimeText(), "03-04-2026 10:59:59");
    tile.SetPosition(2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return tile.Position() == 2; }, 3000));
    EXPECT_EQ(tile.TimeText(), "03-04-2026 11:00:00");
    // "Paused" blinks: three repaints on, three off.
    QStringList blink;
    // Six repaints are one full blink cycle, so three with the text and three without are found
    // whichever phase the cycle starts in.
    for (int i = 0; i < 6; ++i) {
        tile.PaintOverlay();
        blink << tile.PauseText();
    }
    EXPECT_EQ(blink.count(APP_Wardrun_Label_Paused), 3) << blink.join('|').toStdString();
    EXPECT_EQ(blink.count(QString()), 3);
    EXPECT_FALSE(tile.Overlay().isNull()) << "video recordings get the overlay";

    // Played to the end: rewound and stopped with its first frame shown
    // again (a snapshot takes the frame shown), then it starts again.
    QImage shown;
    // The handler loads the saved file at once, which gives the test an image to compare with
    // later.
    tile.OnSaveCap = [&](TRecordItem &item) { shown = QImage(item.FFileName); };
    tile.SetPosition(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tile.Position() == 0; }, 3000));
    ASSERT_TRUE(tile.DoCap());
    const QImage first = shown;
    ASSERT_FALSE(first.isNull());
    // Starting at second 1 leaves about one second to play, well within the 10 seconds allowed.
    tile.SetPosition(1);
    tile.Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tile.State() == TRecordPlayState::rpsStopped; }, 10000));
    EXPECT_FALSE(tile.Running());
    EXPECT_TRUE(QTest::qWaitFor([&] { return tile.Position() == 0; }, 3000)) << "rewound to the start";
    // Cleared so that the image from the earlier snapshot cannot satisfy the comparison.
    shown = QImage();
    ASSERT_TRUE(tile.DoCap());
    EXPECT_TRUE(shown == first) << "the first frame, not the last one played";
    // Gives a late position update time to arrive, so that a tile which rewinds and then moves on
    // is noticed.
    QTest::qWait(300);
    EXPECT_EQ(tile.Position(), 0) << "it stays at the start";
    tile.Start();
    EXPECT_EQ(tile.State(), TRecordPlayState::rpsPlaying);
    EXPECT_TRUE(tile.Running());

    // A snapshot of the played video becomes a JPG record.
    TRecordItem cap;
    tile.OnSaveCap = [&](TRecordItem &item) { cap = item; };
    // Just after a start there may be no frame to take yet, so the snapshot is tried until it
    // succeeds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tile.DoCap(); }, 3000));
    EXPECT_EQ(cap.FMediaType, "JPG");
    EXPECT_TRUE(cap.FFileName.endsWith(".JPG"));
    EXPECT_FALSE(QImage(cap.FFileName).isNull());
    // Replaces the last three letters of the name, "JPG", with "bmp": no bitmap of the same name
    // may remain beside the finished picture.
    EXPECT_FALSE(QFile::exists(cap.FFileName.left(cap.FFileName.size() - 3) + "bmp"));
    EXPECT_EQ(cap.FDispAddr, "030-0202");
    EXPECT_TRUE(tile.CapturedShown());

    // A stop by the guard is no end: it stays stopped, nothing rewinds it twice.
    tile.Stop();
    EXPECT_EQ(tile.State(), TRecordPlayState::rpsStopped);
    tile.Close();
    EXPECT_EQ(tile.State(), TRecordPlayState::rpsNone);
    EXPECT_EQ(tile.RecordItem(), nullptr);
}

// Plays a recording with sound alone beside one with video, to check which tile is heard and what
// the tile without a picture shows.
TEST_F(WardrunPlaybackTileTest, OnlyTheSelectedTileIsAudibleAndAudioShowsItsPicture)
{
    TWardrunRecordPlayFrame a(1, nullptr), b(2, nullptr);
    a.resize(200, 150);
    b.resize(200, 150);
    ASSERT_TRUE(a.OpenRecord(Record("Audio", File("voice.avi"))));
    ASSERT_TRUE(b.OpenRecord(Record("AV", File("call.avi"))));
    a.SetSelected(true);
    EXPECT_EQ(a.AudioVolume(), 0);
    // A tile does not silence the others when it is selected; the caller has to deselect the old
    // one. Volume 0 is full and -10000 is silent.
    b.SetSelected(true);
    a.SetSelected(false);
    EXPECT_EQ(a.AudioVolume(), -10000);
    EXPECT_EQ(b.AudioVolume(), 0);
    EXPECT_FALSE(a.DoCap()) << "an audio recording has no picture to take";
    // Allows time for repaints, so an overlay created late would be seen as well.
    QTest::qWait(600);
    EXPECT_TRUE(a.Overlay().isNull()) << "audio shows labels, no overlay";
}

TEST_F(WardrunPlaybackTileTest, PicturesAreShownByTheTileAndAMissingFileIsReportedMissed)
{
    TWardrunRecordPlayFrame tile(5, nullptr);
    tile.resize(320, 240);
    ASSERT_TRUE(tile.OpenRecord(Record("JPG", File("shot.jpg"))));
    EXPECT_EQ(tile.State(), TRecordPlayState::rpsJPEG);
    EXPECT_EQ(tile.Picture().size(), QSize(320, 240));
    // The tile was made with number 5, which is also its playback channel. The result 1 means that
    // there was no open channel to close.
    EXPECT_EQ(Replaydock::CloseChannel(5), 1) << "a picture opens no channel";
    tile.Close();
    EXPECT_TRUE(tile.Picture().isNull());

    // The missing file is tried both as a video and as a picture, since the two types are opened
    // in different ways but must end in the same state.
    for (const char *type : {"AV", "JPG"}) {
        EXPECT_FALSE(tile.OpenRecord(Record(type, File("gone.avi")))) << type;
        EXPECT_EQ(tile.State(), TRecordPlayState::rpsNone) << type << ": not reported as playing";
        EXPECT_TRUE(tile.FileMissed()) << type;
        EXPECT_TRUE(tile.Idle());
    }
    // The next good file plays in the same tile.
    ASSERT_TRUE(tile.OpenRecord(Record("Video", File("call.avi"))));
    // Opening a good file clears the missed mark left by the failures above, so the tile can be
    // used again without being recreated.
    EXPECT_FALSE(tile.FileMissed());
    EXPECT_EQ(tile.State(), TRecordPlayState::rpsPlaying);
}

}  // namespace
