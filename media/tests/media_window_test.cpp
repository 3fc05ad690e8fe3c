// Video in a native X11 window under a private Xvfb: the picture, the BMP
// snapshot and the colour-keyed overlay, checked against ffmpeg's decoding.
#include <gtest/gtest.h>

#include "media_test_util.h"
#include "mediaweave.h"
#include "requiretool.h"
#include "tempdir.h"
#include "waituntil.h"
// After gtest: Xlib's macros (None, Bool) would break its templates.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace mwtest;

namespace {

// The same margins go to InitDll and, as the offset (kCropL, kCropT), to BestMatch. If the two
// differed, the picture would be scored against a shifted part of the reference frame.
constexpr int kCropL = 8, kCropR = 8, kCropT = 2, kCropB = 2;
constexpr int kW = 720 - kCropL - kCropR, kH = 576 - kCropT - kCropB;  // 704 x 572
constexpr int kX = 40, kY = 30;                                        // video rectangle's corner

// Packed RGB, three bytes a pixel, rows from the top with no padding. After a failed grab w and h
// are 0 and rgb is empty; Pixel checks no bounds, so look at w before calling it.
struct Grab {
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    void Pixel(int x, int y, uint8_t &r, uint8_t &g, uint8_t &b) const
    {
        const uint8_t *p = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
        r = p[0];
        g = p[1];
        b = p[2];
    }
};

// One X server serves the whole suite, while each test gets its own display connection, window and
// library start. SetUp leaves channel 0 open and started on win_, so a test body can begin with
// the stream or with a change of rectangle.
class MediaWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server_ = new XServer();
        if (!server_->display().empty())
            setenv("DISPLAY", server_->display().c_str(), 1);
    }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override
    {
        QUORVIN_REQUIRE_TOOL("Xvfb");
        if (server_->display().empty())
            GTEST_SKIP() << "Xvfb did not start";
        // A skip in SetUp keeps the test body from running, but gtest still calls TearDown. dpy_
        // is then null, which is what TearDown tests first.
        dpy_ = XOpenDisplay(server_->display().c_str());
        if (dpy_ == nullptr)
            GTEST_SKIP() << "no X display";
        win_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 800, 620, 0, 0, 0);
        XMapWindow(dpy_, win_);
        // XSync waits until the server has handled the create and map requests, so the window
        // exists there before its id is handed to OpenChannel.
        XSync(dpy_, False);
        unsetenv("MEDIAWEAVE_VIDEO_SINK");  // the default window sink
        ASSERT_EQ(SetBindAddress(kPc), 0);
        ASSERT_EQ(InitDll(VideoPort(), AudioPort(), 0, 0, 720, 576, kCropL, kCropR, kCropT, kCropB), 0);
        // Right and bottom are corner plus size: 40 + 704 = 744 and 30 + 572 = 602, which fits
        // inside the 800 x 620 window.
        MwRect rect{kX, kY, kX + kW, kY + kH};
        ASSERT_EQ(OpenChannel(0, kDoor, 1, 0, 0, 0, win_, &rect, 0, 0), 0);
        ASSERT_EQ(StartChannelVideo(0), 0);
    }
    void TearDown() override
    {
        if (dpy_ == nullptr)
            return;
        // The library shuts down first, while the window its channel was opened on still exists.
        EXPECT_EQ(UnInitDll(), 0);
        XDestroyWindow(dpy_, win_);
        XCloseDisplay(dpy_);
    }
    Grab GrabWindow(int x, int y, int w, int h)
    {
        XSync(dpy_, False);
        Grab g;
        // An image of win_ takes in its child windows as well, so the library's video window is
        // part of what is grabbed.
        XImage *img = XGetImage(dpy_, win_, x, y, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
        if (img == nullptr)
            return g;
        g.w = w;
        g.h = h;
        g.rgb.resize(size_t(w) * size_t(h) * 3);
        for (int yy = 0; yy < h; ++yy)
            for (int xx = 0; xx < w; ++xx) {
                const unsigned long p = XGetPixel(img, xx, yy);
                uint8_t *o = &g.rgb[(size_t(yy) * size_t(w) + size_t(xx)) * 3];
                // The shifts suit masks of 0xFF0000, 0xFF00 and 0xFF, as on the 24-bit screen Xvfb
                // is started with: 0xFF8040 becomes 255, 128, 64.
                o[0] = uint8_t((p & img->red_mask) >> 16);
                o[1] = uint8_t((p & img->green_mask) >> 8);
                o[2] = uint8_t(p & img->blue_mask);
            }
        XDestroyImage(img);
        return g;
    }
    // The best PSNR of the grabbed video area against the cropped reference.
    std::pair<int, double> MatchVideo(const Grab &g)
    {
        // The clip loops, so a grab may show any of its frames; the search goes through all the
        // reference frames and gives the index and PSNR of the closest.
        return BestMatch(LoadClip("main"), kCropL, kCropT, kW, kH,
                         [&](int x, int y, uint8_t &r, uint8_t &gg, uint8_t &b) { g.Pixel(x, y, r, gg, b); });
    }
    // Grabs the video rectangle until the grab passes check (or the limit
    // has passed) and answers the last grab.
    template <class TCheck>
    Grab GrabWhen(TCheck &&check)
    {
        Grab g;
        WaitUntil(
            [&] {
                g = GrabWindow(kX, kY, kW, kH);
                // The width test comes first because check reads pixels, and a failed grab has
                // none.
                return g.w == kW && check(g);
            },
            kPatience, std::chrono::milliseconds(50));
        // After a timeout this is a grab that did not pass, so callers test the result again.
        return g;
    }
    static XServer *server_;
    Display *dpy_ = nullptr;
    Window win_ = 0;
};
XServer *MediaWindow::server_ = nullptr;

}  // namespace

TEST_F(MediaWindow, ShowsTheVideoSnapshotsItAndOverlaysAColourKeyedBitmap)
{
    const Clip &clip = LoadClip("main");
    // Sends from its own thread for the rest of the test, so later steps always have new frames to
    // act on. As a local it is joined before TearDown shuts the library down.
    LoopStreamer stream(kDoor, kPc, VideoPort(), clip, 40);

    // The picture in the window's rectangle.
    const Grab shown = GrabWhen([&](const Grab &g) { return MatchVideo(g).second > 28.0; });
    ASSERT_EQ(shown.w, kW);
    const auto match = MatchVideo(shown);
    EXPECT_GT(match.second, 28.0) << "best reference frame " << match.first;

    // The snapshot: the cropped picture, 32 bits per pixel.
    TTempDir dir;
    const std::string path = dir.File("capture.bmp");
    ASSERT_EQ(CaptureChannel(0, path.c_str()), 0);
    const mediaclips::Bytes bmp = mediaclips::ReadFile(path);
    // A 14-byte file header and a 40-byte info header, then 704 x 572 x 4 bytes of pixels:
    // 1,610,806 in all. Four-byte pixels need no row padding.
    ASSERT_EQ(bmp.size(), 54u + size_t(kW) * kH * 4);
    auto u32 = [&](size_t o) {
        // BMP fields are little-endian. The top byte is widened before its shift, since 0x80 or
        // more shifted by 24 would not fit a signed int.
        return uint32_t(bmp[o] | bmp[o + 1] << 8 | bmp[o + 2] << 16 | uint32_t(bmp[o + 3]) << 24);
    };
    EXPECT_EQ(u32(2), bmp.size());
    EXPECT_EQ(u32(10), 54u);
    EXPECT_EQ(int32_t(u32(18)), kW);
    // A positive height marks a bottom-up BMP, which is why the lookup below turns y round:
    // picture row 0 is read from stored row 571.
    EXPECT_EQ(int32_t(u32(22)), kH);
    const auto snap =
        BestMatch(clip, kCropL, kCropT, kW, kH, [&](int x, int y, uint8_t &r, uint8_t &g, uint8_t &b) {
            const uint8_t *p = &bmp[54 + (size_t(kH - 1 - y) * kW + size_t(x)) * 4];  // bottom-up BGRA
            b = p[0];
            g = p[1];
            r = p[2];
        });
    EXPECT_GT(snap.second, 30.0) << "best reference frame " << snap.first;
    EXPECT_EQ(CaptureChannel(0, "/nonexistent-folder/x.bmp"), 1);

    // A red box on a magenta (colour key) background, laid over the frame.
    std::vector<uint8_t> image(size_t(kW) * kH * 4);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            uint8_t *p = &image[(size_t(y) * kW + size_t(x)) * 4];
            const bool box = x >= 100 && x < 300 && y >= 100 && y < 200;
            p[0] = box ? 0 : 255;  // B
            p[1] = 0;              // G
            p[2] = 255;            // R
            p[3] = 255;
        }
    MwOverlayParams o{};
    o.flags = 8;
    o.image = image.data();
    o.image_width = kW;
    o.image_height = kH;
    o.image_stride = kW * 4;
    // Red and blue are both FF, so this value reads the same in either byte order.
    o.colour_key = 0x00FF00FF;  // magenta as COLORREF
    o.src_right = kW;
    o.src_bottom = kH;
    // The source rectangle is in image pixels, while a destination of 0 to 1 spans the whole
    // picture. Image pixel (200, 150) therefore lands on video pixel (200, 150), the one probed
    // below.
    o.dst_right = 1;
    o.dst_bottom = 1;
    o.alpha = 1.0f;
    ASSERT_EQ(SetAlphaBitmap(0, &o), 0);
    // If the library still read the caller's buffer, the box would lose its red and the next check
    // would fail.
    image.assign(image.size(), 0);  // the library kept its own copy
    auto red = [](const Grab &grab) {
        uint8_t r, g, b;
        grab.Pixel(200, 150, r, g, b);
        return r > 200 && g < 60 && b < 60;
    };
    const Grab over = GrabWhen(red);
    EXPECT_TRUE(red(over)) << "the box from the next frames on";
    // Outside the box the key is transparent: the video shows unchanged.
    const int below = 250;
    // The box ends at row 199, so rows 250 to 571 hold only key colour. Both sides move down by
    // the same 250 rows: the reference through its crop offset, the grab through y + below.
    const auto outside = BestMatch(
        clip, kCropL, kCropT + below, kW, kH - below,
        [&](int x, int y, uint8_t &rr, uint8_t &gg, uint8_t &bb) { over.Pixel(x, y + below, rr, gg, bb); });
    EXPECT_GT(outside.second, 28.0) << "the colour key shows through";
    ASSERT_EQ(ClearAlphaBitmap(0), 0);
    const Grab cleared = GrabWhen([&](const Grab &g) { return MatchVideo(g).second > 28.0; });
    EXPECT_GT(MatchVideo(cleared).second, 28.0);
}

// No stream runs here; only the geometry of the library's child window is checked.
TEST_F(MediaWindow, NullRectangleFillsTheWholeWindow)
{
    ASSERT_EQ(UpdateChannelVideo(0, nullptr), 0);
    XSync(dpy_, False);
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    ASSERT_TRUE(XQueryTree(dpy_, win_, &root, &parent, &children, &n));
    // Also guards children[0], as XQueryTree gives no list when there are no children.
    ASSERT_EQ(n, 1u) << "the library's video window";
    XWindowAttributes a;
    XGetWindowAttributes(dpy_, children[0], &a);
    XFree(children);
    EXPECT_EQ(a.x, 0);
    EXPECT_EQ(a.y, 0);
    EXPECT_EQ(a.width, 800);
    EXPECT_EQ(a.height, 620);
    MwRect r{10, 20, 110, 220};
    ASSERT_EQ(UpdateChannelVideo(0, &r), 0);
    XSync(dpy_, False);
    ASSERT_TRUE(XQueryTree(dpy_, win_, &root, &parent, &children, &n));
    XGetWindowAttributes(dpy_, children[0], &a);
    XFree(children);
    EXPECT_EQ(a.x, 10);
    // The rectangle holds corners, not sizes: 110 - 10 = 100 wide and 220 - 20 = 200 high. The
    // position is relative to win_.
    EXPECT_EQ(a.width, 100);
    EXPECT_EQ(a.height, 200);
}
