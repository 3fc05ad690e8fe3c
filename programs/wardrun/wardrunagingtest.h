#pragma once
// The aging test of door stations and cameras: every door station, then
// every camera of the lists is switched to aging and watched in a tile of
// the 16:9 grid of 12; the watches run for a while, pause, and start
// again until the hidden toggle is released or the console closes.

#include <QTimer>

#include <cstdint>
#include <memory>
#include <vector>

class TDeviceItem;
class TWardrunMainForm;

class TWardrunAgingTest {
public:
    explicit TWardrunAgingTest(TWardrunMainForm &window);
    ~TWardrunAgingTest();
    TWardrunAgingTest(const TWardrunAgingTest &) = delete;
    TWardrunAgingTest &operator=(const TWardrunAgingTest &) = delete;

    // The window's hidden toggle was clicked.
    void ToggleClick();
    // The 1 s cycle.
    void TimerTick();
    void Start();
    void Stop();
    bool Running() const { return FRunning; }
    bool Paused() const { return FPause; }
    QTimer &Timer() { return FTimer; }
    // Copies of the devices under test: a list reload frees its entries.
    const std::vector<std::unique_ptr<TDeviceItem>> &List() const { return FList; }
    // Monitoring time, pause and the wait after each started device.
    int RunMs = 55000, PauseMs = 5000, StartWaitMs = 1000;

private:
    // Starts watching each listed device in the first free tile; false when
    // the test ended meanwhile.
    bool RestartMonitors();

    TWardrunMainForm &FWindow;
    QTimer FTimer;
    std::vector<std::unique_ptr<TDeviceItem>> FList;
    bool FRunning = false;
    bool FPause = false;
    bool FInStep = false;
    uint32_t FLastTick = 0;
};
