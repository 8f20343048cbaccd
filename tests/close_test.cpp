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
// the last one, and no further frame is begun.
TEST_F(ClosedWhileDrawing, PresentsAtMostTheFrameUnderWay)
{
    start();
    Display* dpy = server.dpy();
    ASSERT_TRUE(showsSquare(firstFrame(), "before-closing"));
    xh::Repaints repaints(dpy, win);
    ASSERT_TRUE(repaints.waitFor(3)) << "not drawing";
    xh::requestClose(dpy, win);  // returns once the server has delivered it
    const int atRequest = repaints.seen();
    ASSERT_EQ(sketch->waitExit(), 0);
    XSync(dpy, False);
    EXPECT_LE(repaints.seen() - atRequest, 1) << "frames presented after the close request";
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
