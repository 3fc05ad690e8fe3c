/*
 * Plays the handset's end of a serial line over a pseudo-terminal pair. A worker thread polls the
 * master side and passes what it reads to OnByte, which answers single bytes and hands whole
 * frames to OnFrame; the test's setters and getters meet that thread under FLock. Offered frames
 * queue in FOffers and leave one at a time: 0x0A, the PC's 0x0B, the frame, then the PC's 0xB0
 * answer or a timeout. Start makes the folder that Replug needs, and the descriptors change only
 * while no thread runs.
 */
#include "handsetsim.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEtx = 0x03;

// Two bytes of packed decimal with offset 0x30: 7 is 30 37, 16 is 30 46.
QByteArray LengthField(int value)
{
    QByteArray out;
    // Each byte holds two decimal digits: 123 gives hi 1 and lo 23, the bytes 31 53. Digits above
    // 9999 are lost.
    const int hi = value / 100 % 100;
    const int lo = value % 100;
    for (int pair : {hi, lo})
        out.append(char(uint8_t((pair / 10) * 16 + pair % 10 + 0x30)));
    return out;
}

// Undoes LengthField on bytes 2 and 3, so the frame must hold at least four bytes. The subtraction
// wraps in eight bits: a byte below 0x30 lands at 0xD0 or above and fails the digit test.
std::optional<int> LengthOf(const QByteArray &frame)
{
    int value = 0;
    for (int k = 2; k < 4; ++k) {
        const uint8_t b = uint8_t(uint8_t(frame[k]) - 0x30);
        if ((b >> 4) > 9 || (b & 15) > 9)
            return std::nullopt;
        value = value * 100 + (b >> 4) * 10 + (b & 15);
    }
    return value;
}

uint8_t Sum(const QByteArray &head)
{
    unsigned s = 0;
    for (char c : head)
        s += uint8_t(c);
    // A low sum is lifted out of the control range: a total of 0x105 becomes 0x05, then 0x35.
    s &= 0xFF;
    return uint8_t(s < 0x30 ? s + 0x30 : s);
}

}  // namespace

THandsetSim::THandsetSim() = default;

THandsetSim::~THandsetSim()
{
    Stop();
}

THandsetSim::Bytes THandsetSim::Frame(char code, const Bytes &data)
{
    Bytes f;
    f.append(char(kStx));
    f.append('a');
    // The length counts the five zero bytes, the code and the data. STX, 'a', the length field
    // itself, the checksum and ETX make up the other six bytes that OnByte adds.
    f.append(LengthField(int(data.size()) + 6));
    f.append(5, '\0');
    f.append(code);
    f.append(data);
    // The sum starts at the STX: code 0xB0 with data "0" adds up to 0x1AA, so the checksum is AA.
    f.append(char(Sum(f)));
    f.append(char(kEtx));
    return f;
}

THandsetSim::Bytes THandsetSim::Stuff(const Bytes &frame)
{
    if (frame.size() < 3)
        return frame;
    Bytes out(1, frame[0]);
    unsigned extra = 0;
    // The last two bytes, checksum and ETX, stay out of the doubling. The length field is copied
    // as it is and so still counts the undoubled bytes.
    for (int i = 1; i < frame.size() - 2; ++i) {
        const uint8_t b = uint8_t(frame[i]);
        out.append(char(b));
        if (b == kStx || b == kEtx) {
            out.append(char(b));
            extra += b;
        }
    }
    out.append(char(uint8_t(uint8_t(frame[frame.size() - 2]) + extra)));
    out.append(frame.back());
    return out;
}

bool THandsetSim::Start()
{
    // Once the folder exists, a further Start only reports the state; after Unplug it is Replug
    // that brings the line back.
    if (!FDir.isEmpty())
        return Plugged();
    char tmpl[] = "/tmp/handsetsim-XXXXXX";
    if (!::mkdtemp(tmpl))
        return false;
    FDir = QString::fromLocal8Bit(tmpl);
    FLinkPath = FDir + QStringLiteral("/ttyHS0");
    // Both ends are non-blocking: Wake must not stall its caller, and the drain loop in Run ends
    // when the pipe is empty.
    if (::pipe2(FWake, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    return Replug();
}

void THandsetSim::Stop()
{
    // The thread polls the wake pipe and must be joined before the pipe is closed. Unplug does
    // that and takes the link away, which rmdir needs, as it removes only an empty folder.
    Unplug();
    if (!FDir.isEmpty()) {
        ::unlink(FLinkPath.toLocal8Bit().constData());
        ::rmdir(FDir.toLocal8Bit().constData());
        FDir.clear();
    }
    for (int &fd : FWake) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

bool THandsetSim::OpenPair()
{
    // Raw mode lets each byte through unchanged. A terminal in its usual mode would act on 0x03,
    // 0x1A and 0x0A and echo the handset's own bytes back to it.
    termios raw{};
    ::cfmakeraw(&raw);
    ::cfsetispeed(&raw, B9600);
    ::cfsetospeed(&raw, B9600);
    int master = -1;
    int slave = -1;
    char name[128] = {};
    if (::openpty(&master, &slave, name, &raw, nullptr) != 0)
        return false;
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    // The new terminal behind the same path, replaced in one step.
    const QByteArray tmp = (FLinkPath + QStringLiteral(".new")).toLocal8Bit();
    ::unlink(tmp.constData());
    if (::symlink(name, tmp.constData()) != 0 ||
        ::rename(tmp.constData(), FLinkPath.toLocal8Bit().constData()) != 0) {
        ::close(master);
        ::close(slave);
        return false;
    }
    // Our own hold on the terminal side keeps the pair alive while the PC
    // has it closed.
    FMaster = master;
    FSlave = slave;
    return true;
}

void THandsetSim::ClosePair()
{
    for (int *fd : {&FMaster, &FSlave}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

bool THandsetSim::Plugged() const
{
    // The thread lives exactly as long as the line is plugged, so it serves as the state.
    return FThread.joinable();
}

void THandsetSim::Unplug()
{
    if (FThread.joinable()) {
        {
            // The lock is given up before the join: Run takes it to read FStop, and holding it
            // here would deadlock.
            std::lock_guard lock(FLock);
            FStop = true;
        }
        Wake();
        FThread.join();
    }
    std::lock_guard lock(FLock);
    // The path goes before the terminal: the system hands a freed terminal's
    // number to the next one opened, often another test's, and the PC must
    // not find that one behind our path.
    if (!FLinkPath.isEmpty())
        ::unlink(FLinkPath.toLocal8Bit().constData());
    ClosePair();
    // A half-read frame and an open exchange end with the line. Offers still queued stay,
    // including one whose 0x0A went unanswered, and can go out after Replug.
    FInFrame.clear();
    FAwaitingGoAhead = false;
    FAwaitingAnswer = false;
}

bool THandsetSim::Replug()
{
    if (FThread.joinable() || FDir.isEmpty())
        return false;
    if (!OpenPair())
        return false;
    // No lock is needed, since the thread that reads the flag does not exist yet.
    FStop = false;
    FThread = std::thread([this] { Run(); });
    return true;
}

void THandsetSim::Wake()
{
    if (FWake[1] >= 0) {
        const char c = 1;
        // EAGAIN means the pipe is full, so a wake-up is already pending and nothing is lost.
        if (::write(FWake[1], &c, 1) < 0 && errno != EAGAIN)
            std::perror("handsetsim wake");
    }
}

void THandsetSim::Write(const Bytes &bytes)
{
    qsizetype done = 0;
    // The terminal may take only part of the bytes. FBytesWritten grows by what was taken, and an
    // unplugged line, with FMaster at -1, takes nothing.
    while (done < bytes.size() && FMaster >= 0) {
        const ssize_t w = ::write(FMaster, bytes.constData() + done, size_t(bytes.size() - done));
        if (w > 0) {
            done += w;
            FBytesWritten += w;
        } else if (w < 0 && errno == EINTR) {
            continue;
        } else {
            // The PC's side is full or gone: what is left is lost, as on a line.
            return;
        }
    }
}

void THandsetSim::RequestSend()
{
    // The front offer stays in the queue until the 0x0B or the timeout removes it, so callers must
    // make sure that there is one.
    Write(Bytes(1, char(0x0A)));
    FAwaitingGoAhead = true;
    FRequestTime = std::chrono::steady_clock::now();
}

void THandsetSim::Run()
{
    for (;;) {
        // Polling happens outside FLock so that tests can get in. The 5 ms limit lets the timeouts
        // below run on a silent line.
        pollfd fds[2] = {{FMaster, POLLIN, 0}, {FWake[0], POLLIN, 0}};
        ::poll(fds, 2, 5);
        if (fds[1].revents & POLLIN) {
            char drain[64];
            while (::read(FWake[0], drain, sizeof drain) > 0) {
            }
        }
        std::unique_lock lock(FLock);
        if (FStop)
            return;
        // The front is still the offer that was announced, since Offer adds at the back and
        // nothing else is sent meanwhile.
        if (FAwaitingGoAhead && std::chrono::steady_clock::now() - FRequestTime > FPatience) {
            FAwaitingGoAhead = false;
            FOffers.pop_front();
            ++FOffersDropped;
        }
        // The next frame of the handset waits for the PC's answer to the last.
        if (FAwaitingAnswer && std::chrono::steady_clock::now() - FRequestTime > FPatience)
            FAwaitingAnswer = false;
        // An offer tied to a link check or send request waits at the front for OnByte and holds
        // back those behind it, even ones marked Now.
        if (!FAwaitingGoAhead && !FAwaitingAnswer && !FOffers.empty() && FOffers.front().When == TWhen::Now)
            RequestSend();
        if (fds[0].revents & POLLIN) {
            char buf[512];
            const ssize_t n = ::read(FMaster, buf, sizeof buf);
            for (ssize_t i = 0; i < n; ++i)
                OnByte(uint8_t(buf[i]));
        }
    }
}

void THandsetSim::OnByte(uint8_t b)
{
    // Inside a frame a byte such as 0xAA or 0x0B is data, neither counted nor answered.
    if (!FInFrame.isEmpty() || b == kStx) {
        FInFrame.append(char(b));
        // The PC sends its frames without doubling: the length field says
        // where a frame ends (an unreadable one ends at an ETX).
        bool done = FInFrame.size() > 300;
        if (FInFrame.size() >= 4) {
            const std::optional<int> len = LengthOf(FInFrame);
            // A length of 7 ends the frame at 13 bytes. With an unreadable length, an ETX counts
            // only from byte 12 on, the size of a frame without data.
            done = done || (len ? FInFrame.size() >= *len + 6 : (b == kEtx && FInFrame.size() >= 12));
        }
        if (done) {
            const Bytes frame = FInFrame;
            FInFrame.clear();
            OnFrame(frame);
        }
        return;
    }
    ++FByteCount[b];
    // Taken once, before RequestSend changes the flags. In the Across cases the front offer stays
    // the same, so the second test fails and the normal answer follows the 0x0A; in the On cases
    // the 0x0A replaces that answer.
    const bool offerFirst = !FAwaitingGoAhead && !FAwaitingAnswer && !FOffers.empty();
    switch (b) {
    case 0xAA:
        if (offerFirst && FOffers.front().When == TWhen::AcrossLinkCheck)
            RequestSend();
        if (offerFirst && FOffers.front().When == TWhen::OnLinkCheck)
            RequestSend();
        else if (FAnswerLinkCheck)
            Write(Bytes(1, char(0xAC)));
        break;
    case 0x1A:
        if (offerFirst && FOffers.front().When == TWhen::AcrossSendRequest)
            RequestSend();
        if (offerFirst && FOffers.front().When == TWhen::OnSendRequest)
            RequestSend();
        else if (FGrant)
            Write(Bytes(1, char(*FGrant)));
        break;
    case 0x0B:
        // A 0x0B that nobody asked for is only counted. The clock restarts here, so the PC's
        // answer gets the full patience of its own.
        if (FAwaitingGoAhead) {
            FLastSent = FOffers.front().Wire;
            Write(FLastSent);
            FOffers.pop_front();
            FAwaitingGoAhead = false;
            FAwaitingAnswer = true;
            FRequestTime = std::chrono::steady_clock::now();
            ++FOffersSent;
        }
        break;
    default:
        break;
    }
}

void THandsetSim::OnFrame(const Bytes &frame)
{
    // The code follows STX, 'a', two length bytes and five more. A shorter frame reads as code 0
    // and is handled as a command.
    const uint8_t code = frame.size() > 9 ? uint8_t(frame[9]) : 0;
    if (code == 0xB0) {
        FPcAnswers.append(frame);
        // Any 0xB0 frame ends the wait, but only a '0' in time counts as an acknowledgement. One
        // that comes after the timeout is just recorded.
        if (FAwaitingAnswer && frame.size() > 10 && frame[10] == '0')
            FAcknowledged.append(FLastSent);
        FAwaitingAnswer = false;
        return;
    }
    FPcFrames.append(frame);
    switch (FReply) {
    case TReply::Ack:
        if (code == '3')
            Write(Stuff(Frame('3', Bytes(1, char(0x30 + FHookStatus)))));
        else
            Write(Frame(char(0xB0), "0"));
        break;
    case TReply::Refuse:
        Write(Frame(char(0xB0), "1"));
        break;
    case TReply::Silent:
        break;
    }
}

void THandsetSim::SetAnswerLinkCheck(bool answer)
{
    std::lock_guard lock(FLock);
    FAnswerLinkCheck = answer;
}

void THandsetSim::SetGrant(std::optional<uint8_t> byte)
{
    std::lock_guard lock(FLock);
    FGrant = byte;
}

void THandsetSim::SetCommandReply(TReply reply)
{
    std::lock_guard lock(FLock);
    FReply = reply;
}

void THandsetSim::SetHookStatus(uint8_t status)
{
    std::lock_guard lock(FLock);
    FHookStatus = status;
}

void THandsetSim::Offer(const Bytes &wire, TWhen when)
{
    {
        // The lock ends with this block, so the woken thread does not run straight into it.
        std::lock_guard lock(FLock);
        FOffers.push_back(TOffer{wire, when});
    }
    Wake();
}

void THandsetSim::SendRaw(const Bytes &bytes)
{
    // This writes from the caller's thread; the lock keeps the bytes from mixing with an answer
    // that Run is sending.
    std::lock_guard lock(FLock);
    Write(bytes);
}

qint64 THandsetSim::BytesWritten() const
{
    std::lock_guard lock(FLock);
    return FBytesWritten;
}

int THandsetSim::CountByte(uint8_t byte) const
{
    std::lock_guard lock(FLock);
    return FByteCount[byte];
}

QList<THandsetSim::Bytes> THandsetSim::PcFrames() const
{
    std::lock_guard lock(FLock);
    return FPcFrames;
}

QList<THandsetSim::Bytes> THandsetSim::PcAnswers() const
{
    std::lock_guard lock(FLock);
    return FPcAnswers;
}

int THandsetSim::OffersSent() const
{
    std::lock_guard lock(FLock);
    return FOffersSent;
}

void THandsetSim::SetPatience(std::chrono::milliseconds patience)
{
    // Run compares with the current value, so the change also reaches a wait already under way.
    std::lock_guard lock(FLock);
    FPatience = patience;
}

int THandsetSim::OffersDropped() const
{
    std::lock_guard lock(FLock);
    return FOffersDropped;
}

QList<THandsetSim::Bytes> THandsetSim::AcknowledgedOffers() const
{
    std::lock_guard lock(FLock);
    return FAcknowledged;
}

bool THandsetSim::Idle() const
{
    std::lock_guard lock(FLock);
    return FOffers.empty() && !FAwaitingGoAhead && !FAwaitingAnswer;
}

void THandsetSim::ClearRecord()
{
    // Queue, settings, open exchange and FBytesWritten are kept, so an answer still on its way is
    // recorded after the clearing.
    std::lock_guard lock(FLock);
    for (int &c : FByteCount)
        c = 0;
    FPcFrames.clear();
    FPcAnswers.clear();
    FOffersSent = 0;
    FOffersDropped = 0;
    FAcknowledged.clear();
}
