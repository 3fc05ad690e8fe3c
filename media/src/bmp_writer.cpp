/*
 * Writes a top-row-first BGRA picture as a 32-bit BMP through a plain file descriptor. The header
 * is built in memory, then the rows follow from last to first, each cut to width * 4 bytes so that
 * stride padding stays out of the file. A failed write ends the row loop, and the result is
 * settled only after the close.
 */
#include "bmp_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {
void Put16(uint8_t *p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

bool WriteAll(int fd, const uint8_t *p, size_t n)
{
    // write may take fewer bytes than asked, so the loop moves on by what went out. A zero return
    // counts as failure, which keeps it from spinning.
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}
}  // namespace

int WriteBmp32(const char *path, const uint8_t *bgra, int width, int height, int stride)
{
    if (path == nullptr || *path == 0 || bgra == nullptr || width <= 0 || height <= 0 || stride < width * 4)
        return 1;
    // In 64 bits, because the size field holds 32: 720 x 576 gives 1,658,880 bytes of pixels and a
    // file of 1,658,934.
    const uint64_t pixelBytes = uint64_t(width) * uint64_t(height) * 4;
    if (54 + pixelBytes > 0xFFFFFFFFull)
        return 1;

    uint8_t header[54] = {};
    header[0] = 'B';
    header[1] = 'M';
    Put32(header + 2, uint32_t(54 + pixelBytes));
    Put32(header + 10, 54);  // no colour table at 32 bits per pixel
    Put32(header + 14, 40);
    Put32(header + 18, uint32_t(width));
    Put32(header + 22, uint32_t(height));  // positive: bottom-up rows
    Put16(header + 26, 1);
    Put16(header + 28, 32);
    Put32(header + 30, 0);  // uncompressed
    Put32(header + 34, uint32_t(pixelBytes));
    Put32(header + 38, 2835);  // 72 dpi
    Put32(header + 42, 2835);

    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return 1;
    bool ok = WriteAll(fd, header, sizeof header);
    for (int y = height - 1; ok && y >= 0; --y)
        ok = WriteAll(fd, bgra + size_t(y) * size_t(stride), size_t(width) * 4);
    struct stat st {};
    // Asked while fd is still open; a path that names a device is thus not unlinked after a
    // failure.
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (close(fd) != 0)
        ok = false;
    if (!ok) {
        // A half-written snapshot is worse than none; remove only what we made.
        if (regular)
            unlink(path);
        return 1;
    }
    return 0;
}
