/*
 * Drives a raw serial line through a non-blocking descriptor, leaving all waiting to poll. Open
 * publishes the descriptor only once the settings hold; from then on reads check the line through
 * Wait first, while PutString writes first and waits only when the line takes no more. Wait
 * watches the line and the owner's wake descriptor together. Hard errors lead to Close, so later
 * calls find FOpened false and return empty-handed until Open is called again.
 */
#include "my485comm.h"

#include "consolelog.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace {

// termios takes its own B constants, not plain numbers; a rate outside this list gives nullopt,
// which makes Open fail.
std::optional<speed_t> SpeedOf(uint32_t baud)
{
    switch (baud) {
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    case 230400:
        return B230400;
    default:
        return std::nullopt;
    }
}

using Clock = std::chrono::steady_clock;

// Never below 0, because poll takes a negative time-out as "wait forever". Part milliseconds are
// cut off, so 0.4 ms left counts as 0.
int MsLeft(Clock::time_point end)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

}  // namespace

TMy485Comm::~TMy485Comm()
{
    Close();
}

QString TMy485Comm::PortDevicePath(int port)
{
    // Ports count from 1 and the devices from 0: port 1 is /dev/ttyS0.
    if (port < 1)
        return {};
    return QStringLiteral("/dev/ttyS%1").arg(port - 1);
}

QString TMy485Comm::DevicePath() const
{
    return FDevicePath.isEmpty() ? PortDevicePath(FComPort) : FDevicePath;
}

bool TMy485Comm::Open()
{
    if (FOpened)
        return false;
    const QByteArray path = DevicePath().toLocal8Bit();
    if (path.isEmpty())
        return false;
    // O_NONBLOCK keeps open from waiting for a carrier and later reads and writes from blocking
    // past their deadline; O_NOCTTY keeps the line from becoming the process's controlling
    // terminal.
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    auto fail = [fd] {
        ::close(fd);
        return false;
    };
    // No sharing: a second open of the line is refused while we hold it.
    if (::ioctl(fd, TIOCEXCL) != 0)
        return fail();
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0)
        return fail();
    const std::optional<speed_t> speed = SpeedOf(FBaud);
    if (!speed)
        return fail();
    // Binary frames: no line editing, echo, translation or software flow
    // control (0x11 and 0x13 are ordinary bytes here); 8N1, receiver on.
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~(CSTOPB | PARENB | CSIZE);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, *speed) != 0 || ::cfsetospeed(&tio, *speed) != 0)
        return fail();
    if (::tcsetattr(fd, TCSANOW, &tio) != 0)
        return fail();
    // tcsetattr succeeds when any one setting took: read back what holds.
    termios back{};
    if (::tcgetattr(fd, &back) != 0 || ::cfgetospeed(&back) != *speed)
        return fail();
    ::tcflush(fd, TCIOFLUSH);
    // Set only after every step has passed, so a failed Open closes its local descriptor and
    // leaves the object as it was.
    FCom = fd;
    FOpened = true;
    return true;
}

void TMy485Comm::Close()
{
    // The check makes a repeated Close harmless, as when the destructor follows a lost line.
    if (FCom >= 0) {
        ::ioctl(FCom, TIOCNXCL);
        ::close(FCom);
        FCom = -1;
    }
    FOpened = false;
}

// When several things hold at once, a lost line outranks a ready one, and ready outranks the wake
// signal. The wake descriptor is not drained here, so while it stays readable a wait with nothing
// ready returns Woken at once.
TMy485Comm::TWait TMy485Comm::Wait(short events, int waitMs)
{
    if (!FOpened)
        return TWait::Lost;
    // The end is fixed once, so an interrupted poll resumes with the rest only: 150 ms into a 200
    // ms wait, 50 ms remain.
    const auto end = Clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        pollfd fds[2] = {{FCom, events, 0}, {FWakeFd, POLLIN, 0}};
        const int n = ::poll(fds, FWakeFd >= 0 ? 2 : 1, MsLeft(end));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Close();
            return TWait::Lost;
        }
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            qCInfo(lcConsole) << "serial line lost:" << DevicePath();
            Close();
            return TWait::Lost;
        }
        if (fds[0].revents & events)
            return TWait::Ready;
        if (FWakeFd >= 0 && (fds[1].revents & POLLIN))
            return TWait::Woken;
        if (MsLeft(end) == 0)
            return TWait::TimedOut;
    }
}

bool TMy485Comm::LineHealthy()
{
    // A zero wait reports the line's state without waiting.
    const TWait w = Wait(POLLIN, 0);
    // Woken counts as healthy too, so bytes already waiting can still be read after the stop
    // signal.
    return w != TWait::Lost;
}

bool TMy485Comm::CharReady()
{
    if (!FOpened || !LineHealthy())
        return false;
    int waiting = 0;
    if (::ioctl(FCom, FIONREAD, &waiting) != 0) {
        Close();
        return false;
    }
    return waiting > 0;
}

bool TMy485Comm::WaitChar(int waitMs)
{
    return Wait(POLLIN, waitMs) == TWait::Ready;
}

std::optional<uint8_t> TMy485Comm::ReadChar(int waitMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        // Even with waitMs 0 this polls once, so a byte that already waits is returned.
        if (Wait(POLLIN, MsLeft(end)) != TWait::Ready)
            return std::nullopt;
        uint8_t b = 0;
        const ssize_t r = ::read(FCom, &b, 1);
        if (r == 1)
            return b;
        // A raw terminal answers 0 when nothing waits after all; a hang-up
        // shows in the next wait.
        if (r < 0 && errno != EAGAIN && errno != EINTR) {
            Close();
            return std::nullopt;
        }
        if (MsLeft(end) == 0)
            return std::nullopt;
    }
}

ByteString TMy485Comm::ReadString()
{
    ByteString out;
    if (!FOpened || !LineHealthy())
        return out;
    char buf[512];
    // Reads until the line is empty: 700 waiting bytes may come as 512 and 188 before a read of 0
    // ends the loop.
    for (;;) {
        const ssize_t r = ::read(FCom, buf, sizeof buf);
        if (r > 0) {
            out.append(buf, int(r));
            continue;
        }
        if (r < 0 && errno == EINTR)
            continue;
        // 0 is "nothing more waits" on a raw terminal.
        if (r < 0 && errno != EAGAIN)
            Close();
        return out;
    }
}

bool TMy485Comm::PutString(const ByteString &bytes)
{
    if (!FOpened)
        return false;
    // One deadline covers the whole string, not each piece.
    const auto end = Clock::now() + std::chrono::milliseconds(WriteTimeOut);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t w = ::write(FCom, bytes.constData() + done, size_t(bytes.size() - done));
        if (w > 0) {
            // A short write moves the start on: after 4 of 10 bytes the next write begins at
            // offset 4 with 6 left.
            done += w;
            continue;
        }
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0 && errno != EAGAIN) {
            Close();
            return false;
        }
        if (Wait(POLLOUT, MsLeft(end)) != TWait::Ready) {
            if (FOpened)
                qCWarning(lcConsole) << "serial write timed out after" << done << "of" << bytes.size()
                                     << "bytes";
            return false;
        }
    }
    return true;
}
