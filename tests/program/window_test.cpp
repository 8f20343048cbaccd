// The window, as make approve recorded it: what it is, where it opens, what
// it shows and how often, with and without command-line arguments.
#include "sketch_test.h"

#include <GL/glx.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

class Window_ : public SketchTest, public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(Window_, HasItsApprovedTitleSizeAndPicturesFrameAfterFrame)
{
    start(GetParam());
    Display* dpy = server.dpy();

    EXPECT_TRUE(asApproved("title", kApproved.title, xh::windowName(dpy, win)));
    EXPECT_TRUE(xh::viewable(dpy, win));
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(dpy, win, &a));
    EXPECT_TRUE(asApproved("size", kApproved.size, std::to_string(a.width) + " x " + std::to_string(a.height)));
    // Not resizable: the size hints pin the minimum and maximum to the size.
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(dpy, win, &hints, &supplied));
    const bool pinned = (hints.flags & PMinSize) && (hints.flags & PMaxSize) && hints.min_width == a.width &&
                        hints.max_width == a.width && hints.min_height == a.height && hints.max_height == a.height;
    EXPECT_TRUE(asApproved("resizable", kApproved.resizable, pinned ? "no" : "yes"));

    // Pictures of the tests' own clock are checked on it (below).
    xh::Repaints repaints(dpy, win);
    EXPECT_TRUE(showsApproved(firstFrame(), "first-frame"));
    ASSERT_TRUE(repaints.waitFor(200)) << "the window stopped being redrawn";
    EXPECT_TRUE(showsApproved(xh::capture(dpy, win), "after-200-frames", kApproved.laterFrame));

    xh::pressKey(dpy, win, XK_Escape);
    if (const auto status = Approved::exitStatus(kApproved.escape)) EXPECT_EQ(sketch->waitExit(), status);
}

// On the tests' own clock, the frames the pictures are of are the same in
// every run, however the program moves: a second on, and 200 frames later.
TEST(Clocked, ShowsTheApprovedPicturesAtTheFramesOfTheTestsClock)
{
    const std::string clocked = clockedUnderTest();
    if (clocked.empty()) GTEST_SKIP() << "this target's program is not built on the tests' clock";
    std::string error;
    const auto held = heldPictures(clocked, screenFor(), error);
    ASSERT_TRUE(error.empty()) << error;
    EXPECT_TRUE(matchesApproved(held.at(0), "frame-60", kApproved.firstFrame));
    EXPECT_TRUE(matchesApproved(held.at(1), "frame-260", kApproved.laterFrame));
}

INSTANTIATE_TEST_SUITE_P(Arguments, Window_,
                         ::testing::Values(std::vector<std::string>{}, std::vector<std::string>{"--help"},
                                           std::vector<std::string>{"--fullscreen", "-w", "1000", "x"},
                                           std::vector<std::string>{"", "--", "screenshot000.png"}),
                         [](const auto& info) { return "args" + std::to_string(info.index); });

// Where the window opens: centred in the work area of the monitor, by the
// windowing library's own arithmetic (integer halves of the free space), or
// where the program puts it, on every screen.
struct Placed {
    const char* name;
    const char* screen;
    xh::WorkArea area;
    bool announced;  // the work area announced as a window manager would
};

void PrintTo(const Placed& p, std::ostream* os) { *os << p.name; }

class Placement : public SketchTest, public ::testing::WithParamInterface<Placed> {
protected:
    Placement() : SketchTest(GetParam().screen) {}
};

TEST_P(Placement, IsWhereItWasApproved)
{
    SKIP_UNLESS_APPROVED(kApproved.position, "the window's position");
    const Placed& p = GetParam();
    if (kTarget == "windows" && (p.area.width < kApproved.width() || p.area.height < kApproved.height()))
        GTEST_SKIP() << "cannot hold for the windows program: on a screen smaller than the window, Wine shrinks the "
                        "window and leaves it unmapped";
    if (p.announced) xh::announceEwmh(server.dpy(), {"_NET_WORKAREA", "_NET_CURRENT_DESKTOP"}, p.area);
    start();
    // Frames are drawn only once InitWindow has returned, and it places the window before it does.
    xh::Repaints repaints(server.dpy(), win);
    ASSERT_TRUE(repaints.waitFor(3)) << "no frames";
    const auto [x, y] = xh::position(server.dpy(), win);
    const long cx = p.area.x + (p.area.width - kApproved.width()) / 2,
               cy = p.area.y + (p.area.height - kApproved.height()) / 2;
    const std::string seen = x == cx && y == cy ? "centred" : std::to_string(x) + ", " + std::to_string(y);
    EXPECT_TRUE(asApproved("position", kApproved.position, seen)) << "on " << p.name;
    xh::requestClose(server.dpy(), win);
    if (const auto status = Approved::exitStatus(kApproved.closeControl)) EXPECT_EQ(sketch->waitExit(), status);
}

INSTANTIATE_TEST_SUITE_P(Screen, Placement,
                         ::testing::Values(Placed{"Square640", "640x640x24", {0, 0, 640, 640}, false},
                                           Placed{"Wide1280x800", "1280x800x24", {0, 0, 1280, 800}, false},
                                           // A panel at the top and a dock at the left: the centre is the work area's.
                                           Placed{"WorkAreaInsetByPanels", "1280x800x24", {100, 40, 1180, 700}, true},
                                           // Smaller than the window: still centred, so its top-left lies off the
                                           // screen; a window manager, if any, decides what to do with that.
                                           Placed{"SmallerThanTheWindow", "400x300x24", {0, 0, 400, 300}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// What kind of window it is, as a window manager reads it. The server announces
// an EWMH window manager, so the windowing library sets every hint it would
// for a real one; raylib's defaults are a normal, decorated window in no
// special state, with a single-sample visual.
class Kind : public SketchTest {
protected:
    Kind() { xh::announceEwmh(server.dpy(), kEwmhHints); }
};

TEST_F(Kind, IsTheApprovedTypeStateDecorationAndSamples)
{
    start();
    Display* dpy = server.dpy();
    ASSERT_TRUE(showsApproved(firstFrame(), "running"));
    const WindowKind kind = windowKind(dpy, win);
    EXPECT_TRUE(asApproved("window type", kApproved.type, kind.type));
    EXPECT_TRUE(asApproved("window state", kApproved.state, kind.state));
    EXPECT_TRUE(asApproved("decorated", kApproved.decorated, kind.decorated));
    EXPECT_TRUE(asApproved("samples a pixel", kApproved.samples, kind.samples));
    xh::requestClose(dpy, win);
    if (const auto status = Approved::exitStatus(kApproved.closeControl)) EXPECT_EQ(sketch->waitExit(), status);
}

// How frames are paced. Unpaced, they follow one another as fast as they can
// be drawn: under the test's software GL that is far above any display's
// refresh rate (on two cores, 5000 and more a second when idle, and 280 to
// 1350 while two test suites run beside it), so a frame cap of 144, or
// waiting for vertical sync, shows as too few frames. A capped program never
// passes its cap by a quarter in any second, and reaches four fifths of it in
// one second of the tries at least; an unpaced one needs one second in ten
// that the rest of the machine leaves it.
using Frames = SketchTest;

TEST_F(Frames, ArePacedAsApproved)
{
    SKIP_UNLESS_APPROVED(kApproved.pacing, "the pacing of frames");
    const int cap = kApproved.cap().value_or(0);
    // Unpaced: twice a 144 Hz cap, and above 240 Hz. Emulated (arm64 under
    // qemu, 430 to 1200 a second when idle, and under 300 beside two busy
    // test suites), above a 144 Hz cap by a tenth, with thirty seconds to show it.
    const bool emulated = kTarget == "arm64";
    const int tries = emulated ? 30 : 10;
    start();
    ASSERT_TRUE(showsApproved(firstFrame(), "running"));
    xh::Repaints repaints(server.dpy(), win);
    const int limit = cap ? cap * 5 / 4 : emulated ? 160 : 300;
    int most = 0, clean = 0;
    bool over = false, reached = false;
    // A second in which the program or its X server waited long for a CPU
    // that another process had (a build beside it) shows fewer frames than
    // the program makes: only the others can show too few. Where every
    // second was such, it looks on, for up to a minute.
    const auto waited = [&] { return sketch->waitedForCpuMs() + xh::waitedForCpuMs(server.pid()); };
    for (int second = 0; second < 60 && !reached && !(cap && over) && (second < tries || clean == 0); ++second) {
        const int before = repaints.seen();
        const long waitedBefore = waited();
        over = repaints.waitFor(limit + 1, std::chrono::seconds(1));
        const int frames = repaints.seen() - before;
        most = std::max(most, frames);
        clean += waited() - waitedBefore < 100;
        reached = cap ? second >= 2 && most * 5 >= cap * 4 : over;
    }
    if (!reached && clean == 0)
        GTEST_SKIP() << "in a minute, every second the program or its X server waited for a CPU another process had: "
                        "the machine was too busy to tell its pacing";
    const std::string seen = cap       ? (over      ? "more than " + std::to_string(limit) + " a second"
                                          : reached ? kApproved.pacing
                                                    : "never more than " + std::to_string(most) + " a second")
                             : reached ? "uncapped"
                                       : "never more than " + std::to_string(most) + " a second";
    EXPECT_TRUE(asApproved("pacing", kApproved.pacing, seen)) << "in " << tries << " tries";
    xh::requestClose(server.dpy(), win);
}
