#pragma once
// A simulated serial handset on the far side of a pseudo-terminal pair. The
// console's handset link opens DevicePath() (a symbolic link to the pair's
// terminal side that stays put when the handset is unplugged and plugged in
// again); the simulation answers on the other side as the test scripts it:
//
//  - link checks: 0xAA answered with 0xAC, or left unanswered;
//  - the PC's send requests: 0x1A answered with 0x1B, another byte, or
//    nothing;
//  - the PC's command frames: acknowledged, refused or left unanswered; a
//    hook query is answered with a '3' frame carrying the hook status;
//  - frames of its own (off hook, on hook, unlock keys, or any bytes such as
//    a wrong checksum): 0x0A, then the frame once the PC says 0x0B; the 0x0A
//    can also be sent as the answer to the PC's next link check or send
//    request, or just before it, so that both sides ask at once;
//  - raw bytes, silence, and unplugging (the far side closes; the PC side
//    sees a hang-up) and plugging in again.
//
// Everything received is recorded: the single handshake bytes, the PC's
// command frames and the PC's answers to the handset's frames.

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

class THandsetSim {
public:
    using Bytes = QByteArray;
    enum class TReply { Ack, Refuse, Silent };
    // When an offered frame's 0x0A goes out: now; instead of the answer to
    // the PC's next link check or send request; or crossing that ask on the
    // line, so that the handset answers the ask as well (0x0A, then 0xAC or
    // the go-ahead), as when both sides ask in the same moment.
    enum class TWhen { Now, OnLinkCheck, OnSendRequest, AcrossLinkCheck, AcrossSendRequest };

    THandsetSim();
    ~THandsetSim();
    THandsetSim(const THandsetSim &) = delete;
    THandsetSim &operator=(const THandsetSim &) = delete;

    // Makes the pair and the link; false when no pseudo-terminal is to be had.
    bool Start();
    void Stop();
    // The path the console opens.
    QString DevicePath() const { return FLinkPath; }

    // The far side closes: the PC's port sees a hang-up and the path leads
    // nowhere until Replug makes a new pair behind it.
    void Unplug();
    bool Replug();
    bool Plugged() const;

    // ---- Behaviour --------------------------------------------------------------
    void SetAnswerLinkCheck(bool answer);
    // What answers 0x1A: 0x1B by default, another byte, or nothing.
    void SetGrant(std::optional<uint8_t> byte);
    void SetCommandReply(TReply reply);
    void SetHookStatus(uint8_t status);

    // ---- Frames of the handset -------------------------------------------------
    // A frame from the handset ('a'), checksum right, 02 and 03 inside not
    // yet doubled.
    static Bytes Frame(char code, const Bytes &data = {});
    // The frame as the handset puts it on the line: every 02 and 03 between
    // the first and the last byte doubled, and the checksum raised by each
    // doubled value.
    static Bytes Stuff(const Bytes &frame);
    // Offers a frame as it goes on the line (see Stuff); it is sent after
    // the PC's 0x0B, and the next offer waits for the PC's answer to it. An
    // offer the PC does not take within a second is dropped, as is the wait
    // for an answer that does not come.
    void Offer(const Bytes &wire, TWhen when = TWhen::Now);
    // How long an offer waits for the PC (a second by default); a test that
    // queues many frames on a busy machine gives the PC longer.
    void SetPatience(std::chrono::milliseconds patience);
    void OffHook() { Offer(Stuff(Frame('0'))); }
    void OnHook() { Offer(Stuff(Frame('1'))); }
    void PressUnlock(int lock) { Offer(Stuff(Frame('2', Bytes(1, char(0x30 + lock))))); }
    // Writes bytes as they are, outside any exchange.
    void SendRaw(const Bytes &bytes);
    // Bytes put on the line so far (offers, answers and raw bytes).
    qint64 BytesWritten() const;

    // ---- What the PC sent ---------------------------------------------------
    // Single bytes received outside frames with this value.
    int CountByte(uint8_t byte) const;
    QList<Bytes> PcFrames() const;   // the PC's command frames
    QList<Bytes> PcAnswers() const;  // the PC's acknowledgements and refusals
    int OffersSent() const;          // frames put on the line after a 0x0B
    int OffersDropped() const;
    // The offered frames the PC acknowledged, in the order sent.
    QList<Bytes> AcknowledgedOffers() const;
    // No offer waits and no exchange of the handset's is open.
    bool Idle() const;
    void ClearRecord();

private:
    struct TOffer {
        Bytes Wire;
        TWhen When;
    };
    bool OpenPair();
    void ClosePair();
    void Run();
    void Wake();
    // These run with FLock held.
    void OnByte(uint8_t b);
    void OnFrame(const Bytes &frame);
    void Write(const Bytes &bytes);
    void RequestSend();  // the 0x0A of the first offer

    QString FDir;
    QString FLinkPath;
    int FMaster = -1;
    int FSlave = -1;
    int FWake[2] = {-1, -1};
    std::thread FThread;
    bool FStop = false;

    mutable std::mutex FLock;
    bool FAnswerLinkCheck = true;
    std::optional<uint8_t> FGrant = 0x1B;
    TReply FReply = TReply::Ack;
    uint8_t FHookStatus = 0;
    std::deque<TOffer> FOffers;
    bool FAwaitingGoAhead = false;
    bool FAwaitingAnswer = false;
    std::chrono::steady_clock::time_point FRequestTime;
    Bytes FInFrame;
    int FByteCount[256] = {};
    QList<Bytes> FPcFrames;
    QList<Bytes> FPcAnswers;
    Bytes FLastSent;
    QList<Bytes> FAcknowledged;
    int FOffersSent = 0;
    int FOffersDropped = 0;
    qint64 FBytesWritten = 0;
    std::chrono::milliseconds FPatience{1000};
};
