/*
 * Turns the steps of a call into event records, stores them through the business object and passes
 * them on to the registered sink. The public methods differ only in the text they choose, several
 * by looking a result code up in a small table, and they all end in the private Write. That method
 * fills the record, stores it and then forwards it, with a separate catch around storing and
 * forwarding, so that a failure in one does not stop the other. The business object and the sink
 * are held as plain pointers, not owned, and must stay valid while they are set here.
 */
#include "wardruneventlog.h"

#include "consolelog.h"
#include "dbconnection.h"
#include "dbstorebatch.h"
#include "utils.h"
#include "wardrunbiz.h"
#include "wardrundataparse.h"

#include <initializer_list>
#include <memory>
#include <utility>

namespace {

using TDescRow = std::pair<uint8_t, const char *>;

// The description of a code, empty when no row has it. The texts are stored
// in the database as they stand here; they are never translated.
QString DescOf(std::initializer_list<TDescRow> rows, uint8_t code)
{
    // The first matching row wins, so a code listed twice would get the earlier text.
    for (const TDescRow &row : rows)
        if (row.first == code)
            return QString::fromLatin1(row.second);
    return {};
}

// A code outside these six rows gives an empty text, and WriteOutLink still records the event with
// it.
QString LinkDesc(uint8_t code)
{
    return DescOf({{WR_Link_Busy, "Link busy"},
                   {WR_Link_Succ, "Link success"},
                   {WR_Link_Fail, "Link fail"},
                   {WR_Link_Error, "Link error"},
                   {WR_Link_TXFail, "Link TX fail"},
                   {WR_Link_ZLBFail, "Link ZLB Fail"}},
                  code);
}

// The dial and the monitor dial share their codes and wording.
QString DialDesc(const char *what, uint8_t code)
{
    // The leading comma or space belongs to the row, so the prefix is joined as it is: "Dial" with
    // the busy row gives "Dial,destination busy", "Monitor" with the success row gives "Monitor
    // success".
    const QString text = DescOf({{WR_Dial_Busy, ",destination busy"},
                                 {WR_Dial_Succ, " success"},
                                 {WR_Dial_Fail, " fail"},
                                 {WR_Dial_Error, " error"},
                                 {WR_Dial_TXFail, " TX fail"},
                                 {WR_Dial_ZLBFail, " ZLB fail"}},
                                code);
    // Without this test an unlisted code would be recorded as a bare "Dial" or "Monitor" instead
    // of an empty description.
    return text.isEmpty() ? text : QLatin1String(what) + text;
}

}  // namespace

TWardrunEventLoger &WardrunEventLoger()
{
    // Built on the first call with a null business object, so the program's own one is looked up
    // at each write and not here.
    static TWardrunEventLoger loger;
    return loger;
}

void TWardrunEventLoger::Write(const QString &ip, const ByteString &devAddr, const QString &desc)
{
    auto event = std::make_unique<TEventItem>();
    // The time is taken before the store is tried, so a record that is stored late still carries
    // the time of the step.
    event->FEventTime = WardrunCurrentDateTime();
    event->FIP = ip;
    event->FDevAddr = devAddr;
    event->FComputerName = GetComputerNameStr();
    event->FEventType = EventType;
    event->FEventDesc = desc;
    // Stays false even for texts such as "Link fail"; a failed step can be told only from its
    // description.
    event->FIsError = false;
    // The step that called us has already sent its command: a failed store
    // must not end the call, and the guard still sees the event. While the
    // database cannot take it, it goes to the event journal.
    try {
        // The key is set before the record is copied, so the stored row and the event given to the
        // sink share one ID. If making the key throws, the sink gets the event without an ID.
        event->FEventID = QString::fromLatin1(GetNextRecordKey());
        TWardrun_BizObject &biz = FBiz ? *FBiz : Wardrun_BizObject();
        // The store works on its own copy because the original is moved to the sink below. The
        // shared pointer keeps that copy alive for as long as the batch holds the lambda.
        auto stored = std::make_shared<TEventItem>(*event);
        // The text and IP are captured by value, so the message does not depend on this call's
        // arguments still existing when it is written.
        TDbStoreBatch batch(biz.DB(), [desc, ip](const QString &why) {
            qCWarning(lcConsole).noquote() << "call event" << desc << "from" << ip << "not stored:" << why;
        });
        // The business object is captured by reference and must outlive the queued step; the
        // journal entry is built from the same copy that SaveEvent receives.
        batch.Add([&biz, stored] { biz.SaveEvent(*stored); }, {}, {}, WardrunJournalEntry(*stored));
    } catch (const std::exception &e) {
        qCWarning(lcConsole) << "call event" << desc << "from" << ip << "not stored:" << e.what();
    }
    if (!FSink)
        return;
    // The event list is the window's; whatever goes wrong there is no
    // reason to break off the call step either.
    try {
        // Ownership passes to the sink and the local pointer is empty afterwards, so nothing below
        // may use the event.
        FSink->AddEvent(std::move(event));
    } catch (const std::exception &e) {
        qCWarning(lcConsole) << "call event" << desc << "from" << ip << "not listed:" << e.what();
    }
}

void TWardrunEventLoger::WriteOutLink(int, const QString &ip, uint8_t linkCode, const TDeviceItem *)
{
    Write(ip, {}, LinkDesc(linkCode));
}

void TWardrunEventLoger::WriteInLink(int, const QString &ip, const TDeviceItem *)
{
    Write(ip, {}, QStringLiteral("Linking"));
}

void TWardrunEventLoger::WriteOnDial(int, const QString &ip, const ByteString &devAddr, const TDeviceItem *)
{
    Write(ip, devAddr, QStringLiteral("Dialing"));
}

void TWardrunEventLoger::WriteDial(int, const QString &ip, const ByteString &devAddr, uint8_t dialCode,
                                   const TDeviceItem *)
{
    Write(ip, devAddr, DialDesc("Dial", dialCode));
}

void TWardrunEventLoger::WriteMonDial(int, const QString &ip, const ByteString &devAddr, uint8_t dialCode,
                                      const TDeviceItem *)
{
    Write(ip, devAddr, DialDesc("Monitor", dialCode));
}

// An answer outside the three listed codes is still recorded, with an empty description.
void TWardrunEventLoger::WritePickUp(int, const QString &ip, const ByteString &devAddr, uint8_t retCode,
                                     const TDeviceItem *)
{
    Write(ip, devAddr,
          DescOf({{WR_State_PickUpSucc, "Pickup success"},
                  {WR_State_PickUpFail, "Pickup fail"},
                  {WR_State_PickUpError, "Pickup error"}},
                 retCode));
}

void TWardrunEventLoger::WriteClose(int, const QString &ip, const ByteString &devAddr, uint8_t retCode,
                                    const TDeviceItem *)
{
    Write(ip, devAddr,
          DescOf({{WR_State_CloseSucc, "Close success"}, {WR_State_CloseFail, "Close fail"}}, retCode));
}

// Here the code is a state reported by the peer, not the result of a command, so it has its own
// table; the texts go into the record exactly as spelled.
void TWardrunEventLoger::WriteOnStateChange(int, const QString &ip, const ByteString &devAddr,
                                            uint8_t stateCode, const TDeviceItem *)
{
    Write(ip, devAddr,
          DescOf({{WR_State_PickUp, "Pickup"},
                  {WR_State_CalleeClose, "BJ Close"},
                  {WR_State_CallerClose, "WardrunCode_ZJ_CLOSE"}},
                 stateCode));
}

void TWardrunEventLoger::WriteOnStateCheckFail(int, const QString &ip, const ByteString &devAddr,
                                               const TDeviceItem *)
{
    Write(ip, devAddr, QStringLiteral("State check fail"));
}

void TWardrunEventLoger::WriteUnLink(int, const QString &ip, const ByteString &devAddr, const TDeviceItem *)
{
    Write(ip, devAddr, QStringLiteral("Unlink"));
}

void TWardrunEventLoger::WriteOnUnLink(int, const QString &ip)
{
    Write(ip, {}, QStringLiteral("Destination unlink"));
}

// The result arrives as a bool, so unlike the methods that look up a code this one cannot produce
// an empty description.
void TWardrunEventLoger::WriteUnLock(int, const QString &ip, const ByteString &devAddr, bool succeeded,
                                     const TDeviceItem *)
{
    Write(ip, devAddr, succeeded ? QStringLiteral("Unlock success") : QStringLiteral("Unlock error"));
}
