// The window: what it is, where it opens, what it shows and how often, with
// and without command-line arguments.
#include "sketch_test.h"

#include <GL/glx.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

class Window_ : public SketchTest, public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(Window_, IsVantorel500By500FixedAndShowsOnlyTheSquareFrameAfterFrame)
{
    start(GetParam());
    Display* dpy = server.dpy();

    EXPECT_EQ(xh::windowName(dpy, win), kSketch.title);
    EXPECT_TRUE(xh::viewable(dpy, win));
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(dpy, win, &a));
    EXPECT_EQ(a.width, 500);
    EXPECT_EQ(a.height, 500);
    // Not resizable: the size hints pin the minimum and maximum to 500 x 500.
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(dpy, win, &hints, &supplied));
    ASSERT_TRUE((hints.flags & PMinSize) && (hints.flags & PMaxSize));
    EXPECT_EQ(hints.min_width, 500);
    EXPECT_EQ(hints.min_height, 500);
    EXPECT_EQ(hints.max_width, 500);
    EXPECT_EQ(hints.max_height, 500);

    xh::Repaints repaints(dpy, win);
    EXPECT_TRUE(showsSquare(firstFrame(), "first-frame"));
    ASSERT_TRUE(repaints.waitFor(200)) << "the window stopped being redrawn";
    EXPECT_TRUE(showsSquare(xh::capture(dpy, win), "after-200-frames"));

    xh::pressKey(dpy, win, XK_Escape);
    EXPECT_EQ(sketch->waitExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Arguments, Window_,
                         ::testing::Values(std::vector<std::string>{}, std::vector<std::string>{"--help"},
                                           std::vector<std::string>{"--fullscreen", "-w", "1000", "x"},
                                           std::vector<std::string>{"", "--", "screenshot000.png"}),
                         [](const auto& info) { return "args" + std::to_string(info.index); });

// Where the window opens: centred in the work area of the monitor, by the
// windowing library's own arithmetic (integer halves of the free space).
struct Placed {
    const char* name;
    const char* screen;
    std::optional<xh::WorkArea> area;  // announced as a window manager would
    int x, y;
};

void PrintTo(const Placed& p, std::ostream* os) { *os << p.name; }

class Placement : public SketchTest, public ::testing::WithParamInterface<Placed> {
protected:
    Placement() : SketchTest(GetParam().screen) {}
};

TEST_P(Placement, IsCentredInTheWorkArea)
{
    const Placed& p = GetParam();
    if (p.area) xh::announceEwmh(server.dpy(), {"_NET_WORKAREA", "_NET_CURRENT_DESKTOP"}, p.area);
    start();
    // Frames are drawn only once InitWindow has returned, and it places the window before it does.
    xh::Repaints repaints(server.dpy(), win);
    ASSERT_TRUE(repaints.waitFor(3)) << "no frames";
    EXPECT_EQ(xh::position(server.dpy(), win), std::make_pair(p.x, p.y));
    xh::requestClose(server.dpy(), win);
    EXPECT_EQ(sketch->waitExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Screen, Placement,
                         ::testing::Values(Placed{"Square640", "640x640x24", std::nullopt, 70, 70},
                                           Placed{"Wide1280x800", "1280x800x24", std::nullopt, 390, 150},
                                           // A panel at the top and a dock at the left: the centre is the work area's.
                                           Placed{"WorkAreaInsetByPanels", "1280x800x24",
                                                  xh::WorkArea{100, 40, 1180, 700}, 440, 140},
                                           // Smaller than the window: still centred, so its top-left lies off the
                                           // screen; a window manager, if any, decides what to do with that.
                                           Placed{"SmallerThanTheWindow", "400x300x24", std::nullopt, -50, -100}),
                         [](const auto& info) { return std::string(info.param.name); });

// What kind of window it is, as a window manager reads it. The server announces
// an EWMH window manager, so the windowing library sets every hint it would
// for a real one; the defaults are a normal, decorated window in no special
// state, with a single-sample visual.
class Kind : public SketchTest {
protected:
    Kind()
    {
        xh::announceEwmh(server.dpy(), {"_NET_WM_STATE", "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_MAXIMIZED_VERT",
                                        "_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_STATE_FULLSCREEN",
                                        "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL"});
    }
};

TEST_F(Kind, IsANormalDecoratedWindowInNoSpecialStateWithOneSampleAPixel)
{
    start();
    Display* dpy = server.dpy();
    ASSERT_TRUE(showsSquare(firstFrame(), "running"));

    EXPECT_EQ(xh::atomNames(dpy, win, "_NET_WM_WINDOW_TYPE"), std::vector<std::string>{"_NET_WM_WINDOW_TYPE_NORMAL"});
    // Not on top, not maximised, not fullscreen: no state at all.
    EXPECT_EQ(xh::atomNames(dpy, win, "_NET_WM_STATE"), std::vector<std::string>{});
    // Motif hints: flags, functions, decorations, ...; decorations (flag 2) must not be taken away.
    const auto motif = xh::property32(dpy, win, "_MOTIF_WM_HINTS");
    if (motif.size() >= 3 && (motif[0] & 2)) EXPECT_NE(motif[2], 0) << "decorations removed";

    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(dpy, win, &a));
    XVisualInfo want{};
    want.visualid = XVisualIDFromVisual(a.visual);
    int n = 0;
    XVisualInfo* vi = XGetVisualInfo(dpy, VisualIDMask, &want, &n);
    ASSERT_TRUE(vi && n == 1) << "the window's visual is unknown to the server";
    int buffers = -1, samples = -1;
    EXPECT_EQ(glXGetConfig(dpy, vi, GLX_SAMPLE_BUFFERS, &buffers), 0);
    EXPECT_EQ(glXGetConfig(dpy, vi, GLX_SAMPLES, &samples), 0);
    XFree(vi);
    EXPECT_EQ(buffers, 0) << "a multisampled visual";
    EXPECT_EQ(samples, 0);

    xh::requestClose(dpy, win);
    EXPECT_EQ(sketch->waitExit(), 0);
}

// Frames follow one another as fast as they can be drawn: under the test's
// software GL that is far above any display's refresh rate (on two cores,
// 5000 and more a second when idle, and 280 to 1350 while two test suites
// run beside it), so a frame cap of 144, or waiting for vertical sync, shows
// as too few frames. A capped sketch never passes the bound in any second; an
// unpaced one needs one second in ten that the rest of the machine leaves it.
using Frames = SketchTest;

TEST_F(Frames, AreNotPacedToAnyRefreshRate)
{
    // Twice a 144 Hz cap, and above 240 Hz. Emulated (arm64 under qemu, 430 to
    // 1200 a second when idle, and under 300 beside two busy test suites),
    // above a 144 Hz cap by a tenth, with thirty seconds to show it.
    const bool emulated = kTarget == "arm64";
    const int aboveAnyCap = emulated ? 160 : 300;
    const int tries = emulated ? 30 : 10;
    start();
    ASSERT_TRUE(showsSquare(firstFrame(), "running"));
    xh::Repaints repaints(server.dpy(), win);
    bool fast = false;
    for (int second = 0; second < tries && !fast; ++second)
        fast = repaints.waitFor(aboveAnyCap + 1, std::chrono::seconds(1));
    EXPECT_TRUE(fast) << "never more than " << aboveAnyCap << " frames in a second, in " << tries << " tries";
    xh::requestClose(server.dpy(), win);
    EXPECT_EQ(sketch->waitExit(), 0);
}
