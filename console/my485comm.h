#pragma once
// One serial port for the handset link: opened by number (port n is
// /dev/ttyS<n-1>) or by a device path such as /dev/ttyUSB0, in raw mode at
// 8 data bits, no parity, one stop bit and the set baud rate. Every wait is
// a poll() with a deadline, so no read or write outlives its caller's time
// limit.
//
// Only the handset thread uses the object; other threads may read
// IsOpened(). Every failure ends in a closed port and a false or empty
// answer; nothing is raised. A hang-up or I/O error (an unplugged adapter,
// the far side of a pseudo-terminal closing) closes the port.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <optional>

using ByteString = QByteArray;

class TMy485Comm {
public:
    // How long PutString waits for the line to take all its bytes.
    static constexpr int WriteTimeOut = 1000;  // ms

    TMy485Comm() = default;
    ~TMy485Comm();
    TMy485Comm(const TMy485Comm &) = delete;
    TMy485Comm &operator=(const TMy485Comm &) = delete;

    // Take effect at the next Open.
    void SetComPort(int port) { FComPort = port; }
    void SetBaud(uint32_t baud) { FBaud = baud; }
    // A device path used instead of the port number's; empty goes back to
    // the number.
    void SetDevicePath(const QString &path) { FDevicePath = path; }
    int ComPort() const { return FComPort; }
    uint32_t Baud() const { return FBaud; }
    // The device Open uses.
    QString DevicePath() const;

    // A file descriptor that, once readable, ends every wait at once (the
    // owner's stop signal); -1 for none. The object never reads it.
    void SetWakeFd(int fd) { FWakeFd = fd; }

    // False when already open (nothing changes) or when the device cannot
    // be opened, is not a terminal, or refuses the line settings.
    bool Open();
    void Close();
    bool IsOpened() const { return FOpened.load(); }

    // True when at least one byte waits.
    bool CharReady();
    // Waits up to waitMs for a byte to arrive; true when one waits.
    bool WaitChar(int waitMs);
    // One byte, waiting up to waitMs for it; nothing when the port is
    // closed or no byte came in time.
    std::optional<uint8_t> ReadChar(int waitMs = 0);
    // Every byte that waits now; empty when closed or none waits.
    ByteString ReadString();
    // True only when every byte was written (short writes are continued
    // until WriteTimeOut).
    bool PutString(const ByteString &bytes);

    // /dev/ttyS<port-1>; empty for a port below 1.
    static QString PortDevicePath(int port);

private:
    enum class TWait { Ready, TimedOut, Woken, Lost };
    TWait Wait(short events, int waitMs);
    // Closes the port when the line reports a hang-up or an error.
    bool LineHealthy();

    int FCom = -1;
    std::atomic<bool> FOpened{false};
    int FComPort = 0;
    uint32_t FBaud = 9600;
    QString FDevicePath;
    int FWakeFd = -1;
};
