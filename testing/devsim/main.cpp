// devsim: simulated devices and network controllers for demos.
//
//   devsim --device 127.0.0.5 --device 127.0.0.6 --nc 127.0.0.7
//          [--ip-controller 127.0.0.8] [--door-station 127.0.0.9]
//          [--guard-unit 127.0.0.10] [--access-controller 127.0.0.11]
//          [--silent 127.0.0.6] [--refuse 127.0.0.5] [--pc-port 25001]
//          [--pc-online-port 25000] [--pc-config-port 25007] [--any-address]
//
// An IP controller holds door station 1 and the monitors 0101 and 0102; a
// door station its IP unit and station 1; a guard unit answers at 00 00; an
// access controller answers the access-control commands at address 0.
// Their parameters are the catalogue defaults of their models.
//
// Runs until interrupted and prints every datagram the simulators receive.
// Addresses must be loopback unless --any-address is given (for use inside a
// network namespace made for the purpose).

#include "access_controller.h"
#include "devsim.h"
#include "intercom_catalogue.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

void Usage()
{
    std::fprintf(
        stderr,
        "usage: devsim [--device IP]... [--nc IP]... [--ip-controller IP]... [--door-station IP]...\n"
        "              [--guard-unit IP]... [--access-controller IP]... [--silent IP]... [--refuse IP]...\n"
        "              [--pc-port N] [--pc-online-port N] [--pc-config-port N] [--any-address]\n");
}

bool IsLoopback(const QString &ip)
{
    const auto host = ParseIPv4(ip);
    return host && (*host >> 24) == 127;
}

}  // namespace

int main(int argc, char **argv)
{
    std::vector<QString> devices, controllers;
    std::map<QString, QString> intercoms;  // IP -> kind
    std::set<QString> silent, refuse;
    uint16_t pcPort = kPortCommand, pcOnline = kPortOnline, pcConfig = kPortConfig;
    bool anyAddress = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto next = [&]() -> QString {
            if (i + 1 >= argc) {
                Usage();
                std::exit(2);
            }
            return QString::fromLocal8Bit(argv[++i]);
        };
        if (arg == "--device")
            devices.push_back(next());
        else if (arg == "--ip-controller" || arg == "--door-station" || arg == "--guard-unit" ||
                 arg == "--access-controller") {
            const QString kind = QString::fromStdString(arg.substr(2));
            const QString ip = next();
            devices.push_back(ip);
            intercoms[ip] = kind;
        } else if (arg == "--nc")
            controllers.push_back(next());
        else if (arg == "--silent")
            silent.insert(next());
        else if (arg == "--refuse")
            refuse.insert(next());
        else if (arg == "--pc-port")
            pcPort = uint16_t(next().toUInt());
        else if (arg == "--pc-online-port")
            pcOnline = uint16_t(next().toUInt());
        else if (arg == "--pc-config-port")
            pcConfig = uint16_t(next().toUInt());
        else if (arg == "--any-address")
            anyAddress = true;
        else {
            Usage();
            return 2;
        }
    }
    if (devices.empty() && controllers.empty()) {
        Usage();
        return 2;
    }

    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);  // before any thread starts

    std::vector<std::unique_ptr<TSimEndpoint>> sims;
    std::vector<std::unique_ptr<TSimIntercom>> units;  // destroyed before the devices they serve
    std::vector<std::unique_ptr<TSimAccessController>> access;
    for (const QString &ip : devices) {
        if (!anyAddress && !IsLoopback(ip)) {
            std::fprintf(stderr, "devsim: %s is not a loopback address\n", qPrintable(ip));
            return 2;
        }
        TSimDevice::TConfig cfg;
        cfg.IP = ip;
        cfg.PcCommandPort = pcPort;
        cfg.PcOnlinePort = pcOnline;
        auto dev = std::make_unique<TSimDevice>(cfg);
        TSimFaults faults;
        faults.Silent = silent.count(ip) > 0;
        faults.Refuse = refuse.count(ip) > 0;
        dev->SetFaults(faults);
        if (const auto kind = intercoms.find(ip);
            kind != intercoms.end() && kind->second == "access-controller") {
            access.push_back(std::make_unique<TSimAccessController>(*dev));
        } else if (kind != intercoms.end()) {
            auto ic = std::make_unique<TSimIntercom>(*dev);
            if (kind->second == "ip-controller") {
                ic->AddIPUnit("QV-R10", SimCatalogueParams("QV-R10"));
                ic->AddDoorStation(1, "QV-DS1");
                ic->AddIndoorMonitor("0101", "QV-IM1R");
                ic->AddIndoorMonitor("0102", "QV-IM1R");
            } else if (kind->second == "door-station") {
                ic->AddIPUnit("QV-R10", SimCatalogueParams("QV-R10"));
                ic->AddDoorStation(1, "QV-DS1");
            } else {
                ic->AddGuardUnit("NV-R58", SimCatalogueParams("NV-R58"));
            }
            units.push_back(std::move(ic));
        }
        QString error;
        if (!dev->Start(&error)) {
            std::fprintf(stderr, "devsim: device %s: %s\n", qPrintable(ip), qPrintable(error));
            return 1;
        }
        std::printf("device %s listening\n", qPrintable(ip));
        sims.push_back(std::move(dev));
    }
    for (const QString &ip : controllers) {
        if (!anyAddress && !IsLoopback(ip)) {
            std::fprintf(stderr, "devsim: %s is not a loopback address\n", qPrintable(ip));
            return 2;
        }
        TSimNetController::TConfig cfg;
        cfg.IP = ip;
        cfg.PcPort = pcConfig;
        auto nc = std::make_unique<TSimNetController>(cfg);
        QString error;
        if (!nc->Start(&error)) {
            std::fprintf(stderr, "devsim: controller %s: %s\n", qPrintable(ip), qPrintable(error));
            return 1;
        }
        std::printf("network controller %s listening\n", qPrintable(ip));
        sims.push_back(std::move(nc));
    }
    std::fflush(stdout);

    std::vector<size_t> shown(sims.size(), 0);
    timespec tick{0, 200 * 1000 * 1000};
    for (;;) {
        if (sigtimedwait(&stopSignals, nullptr, &tick) > 0)
            break;
        for (size_t i = 0; i < sims.size(); ++i) {
            const auto frames = sims[i]->Frames();
            for (; shown[i] < frames.size(); ++shown[i]) {
                const TSimFrame &f = frames[shown[i]];
                std::printf("R %s:%u -> :%u %s\n", qPrintable(f.FromIP), f.FromPort, f.LocalPort,
                            BytesToHex(f.Bytes).constData());
            }
        }
        std::fflush(stdout);
    }
    return 0;
}
