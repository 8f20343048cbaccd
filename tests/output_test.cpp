// What the run leaves behind: raylib's log lines, and only an F12 screenshot on disk.
#include "sketch_test.h"

#include <X11/keysym.h>

using Output = SketchTest;

TEST_F(Output, IsOnlyRaylibsLevelPrefixedLinesAndNoFiles)
{
    start({"--verbose"});
    ASSERT_TRUE(showsSquare(firstFrame(), "running"));
    xh::pressKey(server.dpy(), win, XK_Escape);
    ASSERT_EQ(sketch->waitExit(), 0);

    const std::string out = sketch->out();
    const auto lines = xh::lines(out);
    for (const auto& l : lines) EXPECT_TRUE(isRaylibLine(l)) << "not raylib's: " << l;
    EXPECT_GT(lines.size(), 0u);
    EXPECT_NE(out.find("INFO: Initializing raylib"), std::string::npos) << out;
    EXPECT_EQ(sketch->err(), "");
    EXPECT_TRUE(sketch->cwdEntries().empty());
}

TEST_F(Output, F12SavesAScreenshotOfTheSquareInTheWorkingDirectory)
{
    start();
    ASSERT_TRUE(showsSquare(firstFrame(), "running"));
    xh::pressKey(server.dpy(), win, XK_F12);

    const std::string path = sketch->cwd() + "/screenshot000.png";
    std::optional<xh::Image> shot;
    // The file may be seen half-written: wait until it reads back whole.
    ASSERT_TRUE(xh::waitFor([&] { return (shot = xh::Image::loadPng(path)).has_value(); }, xh::kStartTimeout))
        << "no readable " << path << "; the sketch said:\n"
        << sketch->out();
    EXPECT_TRUE(showsSquare(*shot, "screenshot"));
    EXPECT_EQ(sketch->cwdEntries(), std::vector<std::string>{"screenshot000.png"});
    EXPECT_TRUE(sketch->running()) << "F12 must not end the run";

    xh::pressKey(server.dpy(), win, XK_Escape);
    EXPECT_EQ(sketch->waitExit(), 0);
}
