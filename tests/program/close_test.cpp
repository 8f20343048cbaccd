// Ending the run, and idling while minimised, as make approve recorded them.
#include "sketch_test.h"

#include <X11/keysym.h>

#include <thread>

struct CloseBy {
    const char* name;
    const char* behaviour;
    void (*ask)(Display*, Window);
    const std::string& (*approved)();
};

void PrintTo(const CloseBy& by, std::ostream* os) { *os << by.name; }

class Close : public SketchTest, public ::testing::WithParamInterface<CloseBy> {};

TEST_P(Close, EndsTheRunAsApproved)
{
    const std::string& approved = GetParam().approved();
    SKIP_UNLESS_APPROVED(approved, GetParam().name);
    start();
    ASSERT_TRUE(showsApproved(firstFrame(), "before-closing"));
    GetParam().ask(server.dpy(), win);
    EXPECT_TRUE(asApproved(GetParam().behaviour, approved,
                           ending(*sketch, Approved::exitStatus(approved) ? xh::kExitTimeout : xh::Duration(3000))));
}

INSTANTIATE_TEST_SUITE_P(Way, Close,
                         ::testing::Values(CloseBy{"EscapeKey", "Escape",
                                                   [](Display* d, Window w) { xh::pressKey(d, w, XK_Escape); },
                                                   []() -> const std::string& { return kApproved.escape; }},
                                           CloseBy{"CloseControl", "the close control", xh::requestClose,
                                                   []() -> const std::string& { return kApproved.closeControl; }}),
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
    SKIP_UNLESS_APPROVED(kApproved.afterClose, "the frames after a close request");
    if (kApproved.afterClose != kAtMostTheFrameUnderWay)
        GTEST_SKIP() << "make approve saw " << kApproved.afterClose << " after a close request";
    const auto status = Approved::exitStatus(kApproved.closeControl);
    if (!status) GTEST_SKIP() << "the close control does not end the run";
    std::string counts;
    int sound = 0, late = 0;
    while (sound < 3 && late < 3) {
        start();
        Display* dpy = server.dpy();
        ASSERT_TRUE(showsApproved(firstFrame(), "before-closing"));
        xh::Repaints repaints(dpy, win);
        ASSERT_TRUE(repaints.waitFor(3)) << "not drawing";
        xh::requestClose(dpy, win);  // returns once the server has delivered it
        const int atRequest = repaints.seen();
        ASSERT_EQ(sketch->waitExit(), status);
        XSync(dpy, False);
        const int after = repaints.seen() - atRequest;
        counts += (counts.empty() ? "" : ", ") + std::to_string(after);
        ++(after <= 1 ? sound : late);
        if (after > 2) break;
    }
    EXPECT_TRUE(asApproved("after a close request", kApproved.afterClose,
                           sound == 3 ? kAtMostTheFrameUnderWay : "more frames (run by run: " + counts + ")"));
}

using Minimised = SketchTest;

TEST_F(Minimised, IdlesAsApprovedAndShowsItsPictureAgainWhenRestored)
{
    start();
    Display* dpy = server.dpy();
    ASSERT_TRUE(showsApproved(firstFrame(), "before-minimising"));

    xh::minimise(dpy, win);
    if (kApproved.minimised == "idles") {
        const long used = ticksWhileIdle(*sketch);
        EXPECT_TRUE(asApproved("minimised", kApproved.minimised, used == 0 ? "idles" : "runs on"))
            << "used " << used << " ticks in 2 s while minimised";
    }
    EXPECT_TRUE(sketch->running());

    xh::restore(dpy, win);
    ASSERT_TRUE(xh::waitFor([&] { return xh::viewable(dpy, win); }, xh::kStartTimeout));
    xh::Repaints repaints(dpy, win);
    ASSERT_TRUE(repaints.waitFor(20)) << "not drawing again after restore";
    EXPECT_TRUE(showsApproved(xh::capture(dpy, win), "after-restoring", kApproved.laterFrame));
    xh::requestClose(dpy, win);
}
