// Ending the run, and idling while minimised.
#include "sketch_test.h"

#include <X11/keysym.h>

#include <thread>

struct CloseBy {
    const char* name;
    void (*ask)(Display*, Window);
};

void PrintTo(const CloseBy& by, std::ostream* os) { *os << by.name; }

class Close : public SketchTest, public ::testing::WithParamInterface<CloseBy> {};

TEST_P(Close, EndsTheRunWithStatusZero)
{
    start();
    ASSERT_TRUE(showsSquare(firstFrame(), "before-closing"));
    GetParam().ask(server.dpy(), win);
    EXPECT_EQ(sketch->waitExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Way, Close,
                         ::testing::Values(CloseBy{"EscapeKey",
                                                   [](Display* d, Window w) { xh::pressKey(d, w, XK_Escape); }},
                                           CloseBy{"CloseControl", xh::requestClose}),
                         [](const auto& info) { return std::string(info.param.name); });

using ClosedWhileDrawing = SketchTest;

// The request is taken in at the end of a frame; the frame under way then is
// the last one, and no further frame is begun: at most one frame is presented
// after the request. Where a swap does not wait for the server, as Mesa's
// software EGL does not, the server may take in a frame the program sent
// before the request reached it only after delivering the request, and a
// sound run then shows two. A program that begins a frame after taking the
// request in shows two or more in about three runs of four, so the verdict
// is the first three runs to agree.
TEST_F(ClosedWhileDrawing, PresentsAtMostTheFrameUnderWay)
{
    std::string counts;
    int sound = 0, late = 0;
    while (sound < 3 && late < 3) {
        start();
        Display* dpy = server.dpy();
        ASSERT_TRUE(showsSquare(firstFrame(), "before-closing"));
        xh::Repaints repaints(dpy, win);
        ASSERT_TRUE(repaints.waitFor(3)) << "not drawing";
        xh::requestClose(dpy, win);  // returns once the server has delivered it
        const int atRequest = repaints.seen();
        ASSERT_EQ(sketch->waitExit(), 0);
        XSync(dpy, False);
        const int after = repaints.seen() - atRequest;
        counts += (counts.empty() ? "" : ", ") + std::to_string(after);
        ASSERT_LE(after, 2) << "frames presented after the close request, run by run: " << counts;
        ++(after <= 1 ? sound : late);
    }
    EXPECT_EQ(sound, 3) << "frames presented after the close request, run by run: " << counts;
}

using Minimised = SketchTest;

TEST_F(Minimised, UsesNoCpuAndShowsTheSquareAgainWhenRestored)
{
    start();
    Display* dpy = server.dpy();
    ASSERT_TRUE(showsSquare(firstFrame(), "before-minimising"));

    xh::minimise(dpy, win);
    const long used = ticksWhileIdle(*sketch);
    EXPECT_EQ(used, 0) << "still used " << used << " ticks in 2 s while minimised";
    EXPECT_TRUE(sketch->running());

    xh::restore(dpy, win);
    ASSERT_TRUE(xh::waitFor([&] { return xh::viewable(dpy, win); }, xh::kStartTimeout));
    xh::Repaints repaints(dpy, win);
    ASSERT_TRUE(repaints.waitFor(20)) << "not drawing again after restore";
    EXPECT_TRUE(showsSquare(xh::capture(dpy, win), "after-restoring"));

    xh::pressKey(dpy, win, XK_Escape);
    EXPECT_EQ(sketch->waitExit(), 0);
}
