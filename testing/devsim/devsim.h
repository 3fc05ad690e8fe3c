#pragma once
// Device simulator for tests and demos: simulated intercom devices and
// network controllers that speak the device datagram over UDP, each on its
// own loopback address (127.0.0.2 - .240), with scriptable faults and a
// record of every datagram received.
//
// A device acknowledges every valid command frame to the sender's command
// port, refuses a bad frame (12 bytes or more), answers online probes to the
// sender's online port and replies to each command with its code and id and
// the reply sub code (ReplySubCode: sub code + 0x80 below 0x80, else the
// sub code itself; access control keeps its own). What a
// reply carries is decided per code by a handler hook, so device kinds can
// be added by installing handlers.

#include "datagram.h"
#include "udpio.h"
#include "utils.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

struct TSimFrame {
    ByteString Bytes;
    QString FromIP;
    uint16_t FromPort = 0;
    uint16_t LocalPort = 0;  // the simulator port it arrived on
    std::chrono::steady_clock::time_point When;

    // A valid command frame (checked, not control, not ack/refusal).
    bool IsCommand() const;
    bool IsAck() const;
    bool IsNak() const;
};

// HoldUntilNext: the acknowledgement leaves when the next command frame
// arrives (a late acknowledgement that is sure to come after a resend).
enum class TSimAckAction { Normal, Drop, Delay, HoldUntilNext };
struct TSimAckStep {
    TSimAckAction Action = TSimAckAction::Normal;
    int DelayMs = 0;
};

struct TSimFaults {
    // One step per received command frame, in arrival order; frames past
    // the end are acknowledged normally.
    std::vector<TSimAckStep> AckScript{};
    bool Silent = false;            // neither acknowledge nor answer
    bool Refuse = false;            // refuse every command frame
    bool ReplyBeforeAck = false;    // send the answer, then the acknowledgement
    bool AckWithoutAnswer = false;  // acknowledge only
    int ReplyDelayMs = 0;
    QString AnswerFromIP{};         // answer from this local address instead of our own
    bool BadChecksum = false;       // answers carry a wrong checksum
    bool TruncatedPayload = false;  // answers lose their last payload byte
    bool AnswerProbes = true;

    static TSimFaults DropFirstAcks(int n);
    static TSimFaults DelayFirstAcks(int n, int delayMs);
};

struct TSimRequest {
    uint8_t Code = 0;
    uint8_t SubCode = 0;
    uint16_t CmdID = 0;
    ByteString Data;
    QString FromIP;
};

class TSimDevice;
// The answer's payload for one request; nullopt sends no answer.
using TSimHandler = std::function<std::optional<ByteString>(TSimDevice &, const TSimRequest &)>;

// A UDP endpoint of the simulator: a thread polling its sockets, with a
// queue of timed sends (delayed acknowledgements and answers).
class TSimEndpoint {
public:
    TSimEndpoint();
    virtual ~TSimEndpoint();
    TSimEndpoint(const TSimEndpoint &) = delete;
    TSimEndpoint &operator=(const TSimEndpoint &) = delete;

    void Stop();
    // The record keeps the latest frames only: past max, the oldest quarter
    // goes at once, so that a simulator can run for hours.
    static constexpr size_t kDefaultMaxFrames = 100000;
    void SetMaxFrames(size_t max);
    std::vector<TSimFrame> Frames() const;
    void ClearFrames();
    // Waits until pred holds for the recorded frames (or the time runs out).
    // pred runs under the simulator lock: it must use only its argument.
    bool WaitFor(const std::function<bool(const std::vector<TSimFrame> &)> &pred, int timeoutMs) const;
    int CountFrames(const std::function<bool(const TSimFrame &)> &pred) const;

protected:
    // Binds ip:port and adds it to the polled sockets. Call before StartThread.
    // With multicastGroup, the socket joins that group on the interface of
    // interfaceIP.
    bool AddSocket(const QString &ip, uint16_t port, QString *error, uint32_t multicastGroup = 0,
                   const QString &interfaceIP = QString());
    bool StartThread();
    // Handle one datagram (on the endpoint thread).
    virtual void Handle(const TSimFrame &frame) = 0;
    // Send now from socket index, or later (delayMs > 0).
    bool SendFrom(int socketIndex, const QString &ip, uint16_t port, const ByteString &bytes,
                  int delayMs = 0);
    bool SendFromAddress(const QString &localIP, const QString &ip, uint16_t port, const ByteString &bytes);

    mutable std::mutex FMutex;  // frames, faults, handlers, scheduled sends

public:
    // A send asked for while a datagram is handled, made once it is
    // recorded: from socket Fd, or (Fd -1) from LocalIP on a socket of its own.
    struct THeldSend {
        int Fd = -1;
        QString LocalIP;
        QString IP;
        uint16_t Port = 0;
        ByteString Bytes;
    };

private:
    void SendHeld(const std::vector<THeldSend> &held);
    static bool SendFromOwnSocket(const QString &localIP, const QString &ip, uint16_t port,
                                  const ByteString &bytes);
    static constexpr size_t kBufferSize = 2048;
    // On the endpoint thread: the scheduled sends that are due, and one
    // received datagram.
    int SendDue();
    void Receive(const TUdpDatagram &datagram);
    struct TPending {
        std::chrono::steady_clock::time_point Due;
        int Socket;
        QString IP;
        uint16_t Port;
        ByteString Bytes;
    };
    std::vector<TFd> FSockets;
    std::vector<uint16_t> FPorts;
    std::vector<TPending> FPending;
    std::vector<TSimFrame> FFrames;
    size_t FMaxFrames = kDefaultMaxFrames;
    std::vector<THeldSend> FHeld;  // the endpoint thread's, reused for each datagram
    mutable std::condition_variable FChanged;
    TUdpReceiveLoop FLoop;  // after the sockets: stops before they close
};

class TSimDevice : public TSimEndpoint {
public:
    struct TConfig {
        QString IP;
        uint16_t CommandPort = kPortCommand;
        uint16_t OnlinePort = kPortOnline;
        // Where the PC listens.
        uint16_t PcCommandPort = kPortCommand;
        uint16_t PcOnlinePort = kPortOnline;
    };
    explicit TSimDevice(TConfig config);
    ~TSimDevice() override;

    bool Start(QString *error = nullptr);
    const QString &IP() const { return FConfig.IP; }

    void SetFaults(TSimFaults faults);
    // Handler for every sub code of code, or for one (code, sub code).
    void SetHandler(uint8_t code, TSimHandler handler);
    void SetHandler(uint8_t code, uint8_t subCode, TSimHandler handler);
    // The answer payload when no handler is installed ("0", success).
    void SetDefaultReply(const ByteString &payload);

    // Sends a command to the PC (a pushed event), repeat times with the same id.
    bool Push(const QString &pcIP, uint8_t code, uint8_t subCode, uint16_t cmdID, const ByteString &data,
              int repeat = 1);
    // Probes the PC's online state.
    bool ProbePC(const QString &pcIP);
    bool SendRaw(const QString &ip, uint16_t port, const ByteString &bytes);

    // Command frames received (valid, not acknowledgements or refusals).
    std::vector<TSimFrame> CommandFrames() const;

protected:
    void Handle(const TSimFrame &frame) override;

private:
    TConfig FConfig;
    TSimFaults FFaults;
    int FCommandCount = 0;
    std::vector<std::pair<QString, ByteString>> FHeldAcks;  // peer, acknowledgement
    std::map<int, TSimHandler> FHandlers;  // key: code * 512 + sub code, or + 256 for any sub code
    ByteString FDefaultReply = ByteString("0");
};

// A network controller answering search and address-change messages.
class TSimNetController : public TSimEndpoint {
public:
    struct TConfig {
        QString IP;
        QString Mask = QStringLiteral("255.255.255.0");
        QString Gateway;
        QString Mac = QStringLiteral("00-1A-2B-3C-4D-5E");
        uint8_t CommType = 0;
        uint8_t Baud = 3;
        uint8_t VideoTimeOut = 1;
        uint8_t AudioTimeOut = 2;
        uint16_t Port = kPortConfig;
        uint16_t PcPort = kPortConfig;
        // Also listen on these (broadcast address, multicast group); empty: not.
        QString BroadcastIP;
        QString MulticastGroup;
    };
    explicit TSimNetController(TConfig config);
    ~TSimNetController() override;

    bool Start(QString *error = nullptr);
    // The configuration last received in an address change (empty before).
    QString NewIP() const;
    QString NewMask() const;
    QString NewGateway() const;
    QString NewMac() const;
    // The search answer this controller sends.
    ByteString SearchAnswer() const;

protected:
    void Handle(const TSimFrame &frame) override;

private:
    TConfig FConfig;
    QString FNewIP, FNewMask, FNewGate, FNewMac;
};
