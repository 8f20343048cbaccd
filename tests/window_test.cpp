// The window and what it shows, with and without command-line arguments.
#include "sketch_test.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

class Window_ : public SketchTest, public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(Window_, IsVantorel500By500FixedAndShowsOnlyTheSquareFrameAfterFrame)
{
    start(GetParam());
    Display* dpy = server.dpy();

    EXPECT_EQ(xh::windowName(dpy, win), "Vantorel");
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
