/*
 * Runs the transport and its simulated devices in one process, so that a test can look at both
 * ends of an exchange. StartPC has to come first, because AddDevice copies the ports the system
 * chose from the running transport into each device's configuration. The transport's trace lines
 * are collected under a lock and read back as copies, while received commands are polled from its
 * queue.
 */
#pragma once
// Fixture of the transport tests: the PC under test on 127.0.0.241 with
// ports chosen by the system (so these tests never clash with another run),
// and simulated devices on their own loopback addresses at the fixed ports.
#include "devsim.h"
#include "udptransfer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

inline const QString kPcIP = QStringLiteral("127.0.0.241");

class TransportFixture : public ::testing::Test {
protected:
    // The bind address, the three ports and the trace hook are overwritten whatever the caller
    // passed; other settings, such as a queue limit, go through.
    void StartPC(TTransferSettings s = {})
    {
        s.BindIP = kPcIP;
        s.CommandPort = 0;
        s.OnlinePort = 0;
        s.ConfigPort = 0;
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
        // FPc is declared before FTraceLock and FTrace and so is destroyed after them, though its
        // hook uses both: it has to be stopped here.
        if (FPc)
            FPc->Stop();
    }

    // A device on the first free address from 127.0.0.<first> on.
    TSimDevice *AddDevice(TSimFaults faults = {}, int first = 120)
    {
        for (int last = first; last < 240; ++last) {
            TSimDevice::TConfig cfg;
            cfg.IP = QStringLiteral("127.0.0.%1").arg(last);
            cfg.PcCommandPort = FPc->Settings().CommandPort;
            cfg.PcOnlinePort = FPc->Settings().OnlinePort;
            auto dev = std::make_unique<TSimDevice>(cfg);
            // Faults are set before Start so that they hold from the first datagram. An address
            // where Start fails is passed over: with 120 taken, the device gets 121.
            dev->SetFaults(faults);
            if (dev->Start()) {
                FDevices.push_back(std::move(dev));
                return FDevices.back().get();
            }
        }
        ADD_FAILURE() << "no free simulated device address";
        return nullptr;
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

    // replyTimeOut bounds each attempt's wait for the acknowledgement, timeOut the wait for the
    // answer, both in milliseconds.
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
        // Returns a copy, so callers can walk the lines unlocked while the transport adds more.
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
    bool TraceContains(const QString &part)
    {
        for (const QString &l : TraceLines())
            if (l.contains(part))
                return true;
        return false;
    }
    // Waits for a queued command (the GUI timer's job in the programs).
    std::unique_ptr<TUDPCmd> PickWithin(int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        // With ms at zero or below the queue is not looked at even once.
        while (std::chrono::steady_clock::now() < end) {
            if (auto cmd = FPc->PickCmd())
                return cmd;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return nullptr;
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
    // The id is big-endian in bytes 10 and 11, so the frame needs at least 12 bytes. The uint8_t
    // casts keep bytes from 0x80 on from counting as negative: BE EF gives 190 * 256 + 239 =
    // 0xBEEF.
    return uint16_t(uint8_t(frame[10]) * 256 + uint8_t(frame[11]));
}
