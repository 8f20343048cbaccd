// What the run leaves behind, as make approve recorded it: its log, its own
// lines, and on disk only what it writes itself and an F12 screenshot.
#include "sketch_test.h"

#include <X11/keysym.h>

#include <set>

using Output = SketchTest;

TEST_F(Output, IsWhatWasApprovedAndWritesNoFiles)
{
    start({"--verbose"});
    ASSERT_TRUE(showsApproved(firstFrame(), "running"));
    xh::requestClose(server.dpy(), win);
    const auto status = Approved::exitStatus(kApproved.closeControl);
    if (!status) GTEST_SKIP() << "the close control does not end the run, so its output is not whole";
    ASSERT_EQ(sketch->waitExit(), status);

    // raylib's level, and what the program sets, as recorded: a lower level
    // shows as DEBUG or TRACE lines, a higher one as missing INFO lines, a
    // frame cap as TIMER's, each in the kinds of lines that raylib logs.
    const std::string out = sketch->out();
    EXPECT_NE(out.find("INFO: Initializing raylib"), std::string::npos) << out;
    EXPECT_TRUE(asApproved("log", approvedLogKinds(), logKinds(out))) << out;
    EXPECT_TRUE(asApproved("own output", kApproved.ownOutput, ownLines(out))) << out;
    EXPECT_TRUE(
        asApproved("error output", kApproved.errorOutput, joined(xh::lines(programsOwnErr(sketch->err())), "\n")));
    EXPECT_TRUE(asApproved("files written", kApproved.filesWritten, joined(sketch->cwdEntries(), ", ")));
}

// The working directory's name: plain, and in the letters of a user's own
// name, which a program that opens files in a narrow code page cannot write.
struct Folder {
    const char* label;
    const char* name;
};
void PrintTo(const Folder& f, std::ostream* os) { *os << f.name; }
class F12 : public SketchTest, public ::testing::WithParamInterface<Folder> {};

TEST_P(F12, SavesAScreenshotOfItsPictureInTheWorkingDirectory)
{
    auto options = sketchOn(server.display());
    options.cwdName = GetParam().name;
    startWith(options);
    ASSERT_TRUE(showsApproved(firstFrame(), "running"));
    xh::pressKey(server.dpy(), win, XK_F12);

    const std::string path = sketch->cwd() + "/screenshot000.png";
    std::optional<xh::Image> shot;
    // The file may be seen half-written: wait until it reads back whole.
    ASSERT_TRUE(xh::waitFor([&] { return (shot = xh::Image::loadPng(path)).has_value(); }, xh::kStartTimeout))
        << "no readable " << path << "; the sketch said:\n"
        << sketch->out();
    if (shot) EXPECT_TRUE(showsApproved(*shot, "screenshot", kApproved.laterFrame));
    const auto entries = sketch->cwdEntries();
    EXPECT_NE(std::find(entries.begin(), entries.end(), "screenshot000.png"), entries.end());
    EXPECT_TRUE(sketch->running()) << "F12 must not end the run";
    xh::requestClose(server.dpy(), win);
    const auto status = Approved::exitStatus(kApproved.closeControl);
    if (!status) GTEST_SKIP() << "the close control does not end the run, so its log is not whole";
    EXPECT_EQ(sketch->waitExit(), status);
    // In the log too, at the level raylib logs it (seen once the run has
    // ended: its standard output is a file, so raylib's lines come in blocks).
    if (approvedLogKinds().find("INFO: SYSTEM:") == std::string::npos) return;
    static const std::regex taken(R"(INFO: SYSTEM: \[.*/screenshot000\.png\] Screenshot taken successfully)");
    EXPECT_TRUE(std::regex_search(sketch->out(), taken)) << sketch->out();
}

INSTANTIATE_TEST_SUITE_P(In, F12,
                         ::testing::Values(Folder{"PlainFolder", "cwd"},
                                           Folder{"CyrillicAndCjkFolder", "Пётр 用户 my games"}),
                         [](const auto& info) { return std::string(info.param.label); });
