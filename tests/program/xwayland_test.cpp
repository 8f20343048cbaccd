// The sketch's X11 window on the Wayland desktops people run today, through
// Xwayland: in headless sway and in headless mutter (GNOME's compositor),
// which tests/program/xwayland.sh starts and names in the environment
// (XWAYLAND_DISPLAY, XWAYLAND_AUTHORITY; SWAYSOCK and WAYLAND_DISPLAY for the
// compositor's own tools).
#include "sketch_test.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstdio>
#include <thread>

namespace {

// An unset variable reads as an empty string, because building a std::string from a null pointer
// is undefined.
std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Called from the fixture's constructor, which GoogleTest runs for each case, so the environment
// is read again each time.
xh::Server::Existing compositorsXwayland() { return {env("XWAYLAND_DISPLAY"), env("XWAYLAND_AUTHORITY")}; }

// A command's standard output, and whether it exited 0.
std::pair<bool, std::string> run(const std::string& command)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return {false, out};
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    // The status is the shell's, which for a pipeline is that of its last command: in `swaymsg |
    // jq` a failing swaymsg can still give true with no output, so callers check the text too.
    // Standard error is not in the string unless the command adds 2>&1.
    return {pclose(p) == 0, out};
}

class Compositor : public SketchTest {
protected:
    Compositor() : SketchTest(compositorsXwayland()) {}
};

}  // namespace

using Sway = Compositor;

// GoogleTest names the suite after the alias as written, so Sway and Mutter cases can be filtered
// apart though both use the one Compositor fixture.
TEST_F(Sway, ReportsTheWindowAtItsApprovedTitleAndSizeAndItsScreenshotAndAnXCaptureShowItsPicture)
{
    // Throws when no window is found, so `win` is not 0 in anything below.
    start();
    ASSERT_TRUE(showsApproved(firstFrame(), "x-capture"));
    // The window as sway itself has it: its title, and its content's place and size on the output.
    const auto [ok, where] =
        run("swaymsg -t get_tree -r | jq -r '.. | objects | select(.shell == \"xwayland\" and .name == \"" +
            kApproved.title +
            "\") | "
            "\"\\(.rect.x + .window_rect.x) \\(.rect.y + .window_rect.y) \\(.window_rect.width) "
            "\\(.window_rect.height)\"'");
    ASSERT_TRUE(ok) << where;
    int x = 0, y = 0, width = 0, height = 0;
    // jq exits 0 even when nothing matches; the output is then empty and sscanf returns EOF
    // instead of 4.
    ASSERT_EQ(std::sscanf(where.c_str(), "%d %d %d %d", &x, &y, &width, &height), 4)
        << "sway has no window titled " + kApproved.title + ": " << where;
    EXPECT_EQ(width, kApproved.width());
    EXPECT_EQ(height, kApproved.height());
    // The compositor's own picture of that rectangle.
    const std::string shot = artifactPath("sway-screenshot.png");
    const auto [shotOk, said] = run("grim -g '" + std::to_string(x) + "," + std::to_string(y) + " " +
                                    std::to_string(width) + "x" + std::to_string(height) + "' " + shot + " 2>&1");
    ASSERT_TRUE(shotOk) << said;
    const auto picture = xh::Image::loadPng(shot);
    ASSERT_TRUE(picture.has_value()) << shot;
    // The sketch has gone on drawing since firstFrame(), so this is held to the record's later
    // picture.
    if (picture) EXPECT_TRUE(showsApproved(*picture, "grim", kApproved.laterFrame));
    xh::requestClose(server.dpy(), win);
    EXPECT_EQ(sketch->waitExit(), 0);
}

struct EndedBy {
    const char* name;
    std::function<void(Display*, Window)> end;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in EndedBy's namespace.
void PrintTo(const EndedBy& e, std::ostream* os) { *os << e.name; }

// Only WithParamInterface is added, as TestWithParam would bring in a second ::testing::Test
// beside SketchTest's.
class SwayEnd : public Compositor, public ::testing::WithParamInterface<EndedBy> {};

TEST_P(SwayEnd, EndsTheRunWithStatusZero)
{
    start();
    ASSERT_TRUE(showsApproved(firstFrame(), "running"));
    // A failed ASSERT inside one of the lambdas returns from that lambda only; the failure is
    // recorded and the case still goes on to waitExit.
    GetParam().end(server.dpy(), win);
    EXPECT_EQ(sketch->waitExit(), 0) << sketch->out();
}

INSTANTIATE_TEST_SUITE_P(
    Sway, SwayEnd,
    ::testing::Values(EndedBy{"EscapeThroughXtest", [](Display* dpy, Window w) { xh::pressKey(dpy, w, XK_Escape); }},
                      // The compositor's virtual keyboard, to the window sway has focused;
                      // the lead delay lets the keyboard's keymap reach the client first.
                      EndedBy{"EscapeThroughTheCompositorsKeyboard",
                              [](Display*, Window) {
                                  // The criterion is a regular expression, anchored to match the
                                  // whole title. wtype names no window, so focus has to be set
                                  // before the key is sent.
                                  ASSERT_TRUE(run("swaymsg -q '[title=\"^" + kApproved.title + "$\"] focus'").first);
                                  ASSERT_TRUE(run("wtype -s 300 -k Escape").first);
                              }},
                      EndedBy{"TheCompositorsKill",
                              [](Display*, Window) {
                                  ASSERT_TRUE(run("swaymsg -q '[title=\"^" + kApproved.title + "$\"] kill'").first);
                              }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Sway, MinimisedUsesNoCpu)
{
    GTEST_SKIP() << "sway cannot minimise an X11 window: it has no minimised state and ignores XIconifyWindow";
}

using Mutter = Compositor;

TEST_F(Mutter, ShowsTheSquareFrameAfterFrame)
{
    start();
    ASSERT_TRUE(showsApproved(firstFrame(), "first-frame"));
    xh::Repaints repaints(server.dpy(), win);
    ASSERT_TRUE(repaints.waitFor(200)) << "fewer than 200 frames";
    EXPECT_TRUE(showsApproved(xh::capture(server.dpy(), win), "after-200-frames", kApproved.laterFrame));
    xh::pressKey(server.dpy(), win, XK_Escape);
    EXPECT_EQ(sketch->waitExit(), 0);
}

TEST_F(Mutter, MinimisedUsesNoCpuAndShowsTheSquareAgainWhenRestored)
{
    start();
    Display* dpy = server.dpy();
    ASSERT_TRUE(showsApproved(firstFrame(), "before-minimising"));
    xh::requestIconify(dpy, win);
    ASSERT_TRUE(xh::waitFor([&] { return xh::wmState(dpy, win) == IconicState; }, xh::kStartTimeout))
        << "mutter did not minimise the window";
    // Measured only after WM_STATE reads Iconic, since the request is asynchronous. Tries giving 3
    // ticks and then 0 count as 0; five busy tries return the last count.
    const long used = ticksWhileIdle(*sketch);
    EXPECT_EQ(used, 0) << "still used " << used << " ticks in 2 s while minimised";
    // A process that had ended would use no CPU either, so zero ticks count only while it runs.
    EXPECT_TRUE(sketch->running());

    xh::requestActivate(dpy, win);
    ASSERT_TRUE(
        xh::waitFor([&] { return xh::wmState(dpy, win) == NormalState && xh::viewable(dpy, win); }, xh::kStartTimeout))
        << "mutter did not restore the window";
    xh::Repaints repaints(dpy, win);
    // New frames are required before the capture, which could otherwise show a picture drawn
    // before minimising.
    ASSERT_TRUE(repaints.waitFor(20)) << "not drawing again after restore";
    EXPECT_TRUE(showsApproved(xh::capture(dpy, win), "after-restoring", kApproved.laterFrame));
    xh::pressKey(dpy, win, XK_Escape);
    EXPECT_EQ(sketch->waitExit(), 0);
}

TEST_F(Mutter, ItsCloseControlEndsTheRunWithStatusZero)
{
    start();
    ASSERT_TRUE(showsApproved(firstFrame(), "running"));
    xh::requestCloseByWm(server.dpy(), win);
    EXPECT_EQ(sketch->waitExit(), 0);
}
