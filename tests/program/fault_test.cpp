// Faults and unusual surroundings: the program ends cleanly or keeps drawing, never hangs.
#include "sketch_test.h"

#include <X11/keysym.h>
#include <signal.h>

// How the server goes: killed while the sketch draws (round 0), where it is
// mostly Xlib, reading events, that meets the broken connection first; or
// first hung, then killed (rounds 1 on), where the sketch is often left
// waiting inside its OpenGL driver, which then meets it first. Mesa's
// software EGL once spun for ever there: in 11 of 32 hung rounds of the arm64
// program under qemu, and 7 of 13 natively. Twelve rounds miss that less than
// 1 time in 100.
constexpr int kHungRounds = 12;
class ServerLoss : public SketchTest, public ::testing::WithParamInterface<int> {};

TEST_P(ServerLoss, EndsTheRunByItselfWithAFailureStatus)
{
    start();
    ASSERT_TRUE(showsApproved(firstFrame(), "before-the-crash"));
    if (GetParam() > 0) {
        server.hang();
        // Waiting: its CPU time stands still.
        ASSERT_TRUE(xh::waitFor(
            [&] {
                const long before = sketch->cpuTicks();
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                return sketch->cpuTicks() == before;
            },
            xh::kExitTimeout))
            << "went on running with its server hung";
    }
    server.crash();
    const auto status = sketch->waitExit();
    // A write to the dead connection may come before Xlib reads its end; then
    // SIGPIPE's default action ends the run, which is a failure too (seen on
    // Debian 13). Either way it ends by itself.
    if (!status && sketch->termSignal() == SIGPIPE) return;
    ASSERT_TRUE(status.has_value()) << "still running, or killed by signal " << sketch->termSignal();
    EXPECT_NE(status.value_or(0), 0);
    // Xlib's fatal IO handler says so, in words that depend on how the connection broke.
    static const std::regex lost("X connection to .* broken|XIO: +fatal IO error");
    EXPECT_TRUE(std::regex_search(sketch->err(), lost)) << sketch->err();
}

INSTANTIATE_TEST_SUITE_P(When, ServerLoss, ::testing::Range(0, kHungRounds + 1), [](const auto& info) {
    return info.param ? "HungThenKilled" + std::to_string(info.param) : std::string("Killed");
});

// The sketch installs no handler, so the signal's default action ends it
// there and then, mid-frame; nothing of its own runs on the way out.
class Signalled : public SketchTest, public ::testing::WithParamInterface<int> {};

TEST_P(Signalled, WhileDrawingIsEndedByTheSignalItself)
{
    start();
    ASSERT_TRUE(showsApproved(firstFrame(), "before-the-signal"));
    kill(sketch->pid(), GetParam());
    EXPECT_TRUE(xh::waitFor([&] { return !sketch->running(); }, xh::kExitTimeout));
    EXPECT_EQ(sketch->termSignal(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(By, Signalled, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

class NoGlx : public SketchTest {
protected:
    NoGlx() : SketchTest(screenFor(), {"-extension", "GLX"}) {}
};

TEST_F(NoGlx, ExitsAsApprovedWithRaylibsWarningsAndLeavesNoWindow)
{
    ASSERT_TRUE(haveARecord());
    SKIP_UNLESS_APPROVED(kApproved.noDisplay, "the run with no display");
    xh::Process sketch(sketchOn(server.display()));
    ASSERT_TRUE(asApproved("no display", kApproved.noDisplay, ending(sketch))) << sketch.out() << sketch.err();
    const std::string out = sketch.out();
    const auto lines = xh::lines(out);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "WARNING: SYSTEM: Failed to initialize platform"), lines.end())
        << out;
    EXPECT_NE(out.find("WARNING: GLFW:"), std::string::npos) << out;
    EXPECT_TRUE(xh::namedWindows(server.dpy()).empty());
}

using ReadOnlyFolder = SketchTest;

TEST_F(ReadOnlyFolder, F12WarnsAndThePictureStaysDrawn)
{
    auto options = sketchOn(server.display());
    options.readOnlyCwd = true;
    startWith(options);
    ASSERT_TRUE(showsApproved(firstFrame(), "before-F12"));

    xh::pressKey(server.dpy(), win, XK_F12);
    xh::Repaints repaints(server.dpy(), win);
    ASSERT_TRUE(repaints.waitFor(100)) << "stopped drawing after F12";
    EXPECT_TRUE(showsApproved(xh::capture(server.dpy(), win), "after-F12", kApproved.laterFrame));
    EXPECT_TRUE(sketch->cwdEntries().empty());

    xh::requestClose(server.dpy(), win);
    const auto status = Approved::exitStatus(kApproved.closeControl);
    if (!status) return;
    ASSERT_EQ(sketch->waitExit(), status);
    EXPECT_NE(sketch->out().find("screenshot000.png] Screenshot could not be saved"), std::string::npos)
        << sketch->out();
}

// The colour as a server of this depth stores it: each channel cut to the
// visual's bits (rounded, as OpenGL converts to fixed point), then widened back to 8.
uint32_t inFormat(uint32_t rgb, int rbits, int gbits, int bbits)
{
    auto cut = [](uint32_t c, int bits) {
        const uint32_t max = (1u << bits) - 1;
        const uint32_t stored = (c * max + 127) / 255;
        return (stored * 255 + max / 2) / max;
    };
    return cut(rgb >> 16 & 0xFF, rbits) << 16 | cut(rgb >> 8 & 0xFF, gbits) << 8 | cut(rgb & 0xFF, bbits);
}

class SixteenBitScreen : public SketchTest {
protected:
    SixteenBitScreen() : SketchTest(screenFor(16)) {}
};

// The window's visual's bits, for the format below (one case at a time runs in a process).
int redBits = 8, greenBits = 8, blueBits = 8;
uint32_t inVisual(uint32_t rgb) { return inFormat(rgb, redBits, greenBits, blueBits); }

TEST_F(SixteenBitScreen, StillOpensAtItsSizeWithItsPictureInItsColourFormat)
{
    start();
    ASSERT_EQ(DefaultDepth(server.dpy(), DefaultScreen(server.dpy())), 16);
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(server.dpy(), win, &a));
    EXPECT_TRUE(asApproved("size", kApproved.size, std::to_string(a.width) + " x " + std::to_string(a.height)));
    // GLX may give the window a deeper visual than the root's; its own masks say how it stores colour.
    auto bits = [](unsigned long mask) { return __builtin_popcountl(mask); };
    redBits = bits(a.visual->red_mask), greenBits = bits(a.visual->green_mask), blueBits = bits(a.visual->blue_mask);
    EXPECT_TRUE(showsApproved(::firstFrame(server.dpy(), win, inVisual), "depth-" + std::to_string(a.depth),
                              kApproved.firstFrame, inVisual));
    xh::requestClose(server.dpy(), win);
}
