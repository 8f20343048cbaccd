// Faults and unusual surroundings: the sketch ends cleanly or keeps drawing, never hangs.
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
    ASSERT_TRUE(showsSquare(firstFrame(), "before-the-crash"));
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
    ASSERT_TRUE(showsSquare(firstFrame(), "before-the-signal"));
    kill(sketch->pid(), GetParam());
    EXPECT_TRUE(xh::waitFor([&] { return !sketch->running(); }, xh::kExitTimeout));
    EXPECT_EQ(sketch->termSignal(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(By, Signalled, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

class NoGlx : public SketchTest {
protected:
    NoGlx() : SketchTest("640x640x24", {"-extension", "GLX"}) {}
};

TEST_F(NoGlx, ExitsOneWithRaylibsWarningsAndLeavesNoWindow)
{
    xh::Process sketch(sketchOn(server.display()));
    ASSERT_EQ(sketch.waitExit(), 1) << sketch.out() << sketch.err();
    const std::string out = sketch.out();
    const auto lines = xh::lines(out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "WARNING: SYSTEM: Failed to initialize platform") << out;
    EXPECT_NE(out.find("WARNING: GLFW:"), std::string::npos) << out;
    for (const auto& l : lines) EXPECT_TRUE(isRaylibLine(l)) << l;
    EXPECT_TRUE(xh::namedWindows(server.dpy()).empty());
}

using ReadOnlyFolder = SketchTest;

TEST_F(ReadOnlyFolder, F12WarnsAndTheSquareStaysDrawn)
{
    auto options = sketchOn(server.display());
    options.readOnlyCwd = true;
    startWith(options);
    ASSERT_TRUE(showsSquare(firstFrame(), "before-F12"));

    xh::pressKey(server.dpy(), win, XK_F12);
    xh::Repaints repaints(server.dpy(), win);
    ASSERT_TRUE(repaints.waitFor(100)) << "stopped drawing after F12";
    EXPECT_TRUE(showsSquare(xh::capture(server.dpy(), win), "after-F12"));
    EXPECT_TRUE(sketch->cwdEntries().empty());

    xh::pressKey(server.dpy(), win, XK_Escape);
    ASSERT_EQ(sketch->waitExit(), 0);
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
    SixteenBitScreen() : SketchTest("800x600x16") {}
};

TEST_F(SixteenBitScreen, StillOpens500By500WithTheExactSquareInItsColourFormat)
{
    start();
    ASSERT_EQ(DefaultDepth(server.dpy(), DefaultScreen(server.dpy())), 16);
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(server.dpy(), win, &a));
    EXPECT_EQ(a.width, 500);
    EXPECT_EQ(a.height, 500);
    // GLX may give the window a deeper visual than the root's; its own masks say how it stores colour.
    auto bits = [](unsigned long mask) { return __builtin_popcountl(mask); };
    const uint32_t square =
        inFormat(kSketch.rgb(), bits(a.visual->red_mask), bits(a.visual->green_mask), bits(a.visual->blue_mask));
    EXPECT_TRUE(showsSquare(firstFrame(), "depth-" + std::to_string(a.depth), square));
    xh::pressKey(server.dpy(), win, XK_Escape);
    EXPECT_EQ(sketch->waitExit(), 0);
}
