#pragma once
// Fixture of the transport tests: the PC under test on 127.0.0.241 with
// ports chosen by the system (so these tests never clash with another run),
// and simulated devices on their own loopback addresses at the fixed ports.
#include "call_device.h"
#include "devsim.h"
#include "udptransfer.h"
#include "waituntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

inline const QString kPcIP = QStringLiteral("127.0.0.241");

// The PC under test on kPcIP, its ports chosen by the system.
inline TTransferSettings TestPcSettings(TTransferSettings s = {})
{
    s.BindIP = kPcIP;
    s.CommandPort = 0;
    s.OnlinePort = 0;
    s.ConfigPort = 0;
    return s;
}

// A started simulated device that talks to pc, on the first free address
// from 127.0.0.<first> on; null when every address is taken.
inline std::unique_ptr<TSimDevice> StartSimDevice(const TUDPCmdTransfer &pc, int first,
                                                  TSimFaults faults = {})
{
    for (int last = first; last < 240; ++last) {
        TSimDevice::TConfig cfg;
        cfg.IP = QStringLiteral("127.0.0.%1").arg(last);
        cfg.PcCommandPort = pc.Settings().CommandPort;
        cfg.PcOnlinePort = pc.Settings().OnlinePort;
        auto dev = std::make_unique<TSimDevice>(cfg);
        dev->SetFaults(faults);
        if (dev->Start())
            return dev;
    }
    return nullptr;
}

// Simulated call devices (door stations, monitors) with the devices they
// run on; the calls go first, as they use their devices.
class TSimCallDevices {
public:
    ~TSimCallDevices() { Clear(); }
    // A call device on the first free address from 127.0.0.<first> on;
    // aborts when every address is taken.
    TSimCallDevice &Add(const TUDPCmdTransfer &pc, int first, TSimCallDevice::TConfig config)
    {
        auto dev = StartSimDevice(pc, first);
        if (!dev)
            std::abort();
        FDevices.push_back(std::move(dev));
        FCalls.push_back(std::make_unique<TSimCallDevice>(*FDevices.back(), std::move(config)));
        return *FCalls.back();
    }
    void Clear()
    {
        FCalls.clear();
        FDevices.clear();
    }

private:
    std::vector<std::unique_ptr<TSimDevice>> FDevices;
    std::vector<std::unique_ptr<TSimCallDevice>> FCalls;
};

// The next command of this code and sub code the PC received within ms
// (the transport's event queue, as a program's pump takes it); others, and
// retransmissions that raced an answer, are passed over.
inline std::unique_ptr<TUDPCmd> PickCmdOf(TUDPCmdTransfer &pc, uint8_t code, uint8_t sub, int ms = 3000)
{
    std::unique_ptr<TUDPCmd> cmd;
    WaitUntil(
        [&] {
            cmd = pc.PickCmd();
            return cmd && cmd->FCmdCode == code && cmd->FSubCode == sub;
        },
        std::chrono::milliseconds(ms));
    return cmd && cmd->FCmdCode == code && cmd->FSubCode == sub ? std::move(cmd) : nullptr;
}

class TransportFixture : public ::testing::Test {
protected:
    void StartPC(TTransferSettings s = {})
    {
        s = TestPcSettings(std::move(s));
        s.TraceHook = [this](const QString &line) {
            std::lock_guard lock(FTraceLock);
            FTrace.push_back(line);
        };
        FPc = std::make_unique<TUDPCmdTransfer>(std::move(s));
        ASSERT_TRUE(FPc->Start()) << FPc->LastError().toStdString();
    }
    void TearDown() override
    {
        FDevices.clear();
        if (FPc)
            FPc->Stop();
    }

    // A device on the first free address from 127.0.0.<first> on.
    TSimDevice *AddDevice(TSimFaults faults = {}, int first = 120)
    {
        auto dev = StartSimDevice(*FPc, first, std::move(faults));
        if (!dev) {
            ADD_FAILURE() << "no free simulated device address";
            return nullptr;
        }
        FDevices.push_back(std::move(dev));
        return FDevices.back().get();
    }
    // A free loopback address for a second socket of a device.
    static QString FreeAddress(int first)
    {
        for (int n = first; n < 240; ++n) {
            const QString ip = QStringLiteral("127.0.0.%1").arg(n);
            if (IsLocalIPv4(ip))
                return ip;
        }
        return {};
    }

    static std::unique_ptr<TUDPCmd> MakeCmd(uint8_t code, uint8_t sub, bool wantReturn,
                                            int replyTimeOut = 300, int timeOut = 1000)
    {
        auto cmd = std::make_unique<TUDPCmd>();
        cmd->FCmdCode = code;
        cmd->FSubCode = sub;
        cmd->FCmdID = uint16_t(GetNextCmdID());
        cmd->FCmdData = ByteString("\x01\x02", 2);
        cmd->FWantReturn = wantReturn;
        cmd->FReplyTimeOut = replyTimeOut;
        cmd->FTimeOut = timeOut;
        return cmd;
    }

    std::vector<QString> TraceLines()
    {
        std::lock_guard lock(FTraceLock);
        return FTrace;
    }
    int CountTrace(const QString &line)
    {
        int n = 0;
        for (const QString &l : TraceLines())
            n += l == line;
        return n;
    }
    int CountTraceContaining(const QString &part)
    {
        int n = 0;
        for (const QString &l : TraceLines())
            n += l.contains(part);
        return n;
    }
    bool TraceContains(const QString &part) { return CountTraceContaining(part) > 0; }
    std::unique_ptr<TUDPCmd> PickOf(uint8_t code, uint8_t sub, int ms = 3000)
    {
        return PickCmdOf(*FPc, code, sub, ms);
    }
    // Waits for a queued command (the GUI timer's job in the programs).
    std::unique_ptr<TUDPCmd> PickWithin(int ms)
    {
        std::unique_ptr<TUDPCmd> cmd;
        WaitUntil([&] { return bool(cmd = FPc->PickCmd()); }, std::chrono::milliseconds(ms));
        return cmd;
    }

    std::unique_ptr<TUDPCmdTransfer> FPc;
    std::vector<std::unique_ptr<TSimDevice>> FDevices;
    std::mutex FTraceLock;
    std::vector<QString> FTrace;
};

inline auto HasAckFor(uint16_t id)
{
    return [id](const std::vector<TSimFrame> &frames) {
        for (const TSimFrame &f : frames)
            if (f.IsAck() && uint16_t(uint8_t(f.Bytes[10]) * 256 + uint8_t(f.Bytes[11])) == id)
                return true;
        return false;
    };
}

inline uint16_t FrameID(const ByteString &frame)
{
    return uint16_t(uint8_t(frame[10]) * 256 + uint8_t(frame[11]));
}
