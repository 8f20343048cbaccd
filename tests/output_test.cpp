// What the run leaves behind: raylib's log lines, and only an F12 screenshot on disk.
#include "sketch_test.h"

#include <X11/keysym.h>

#include <set>

namespace {

// A log line's level and its category, if it has one ("INFO: GL:"), or its level alone.
std::string prefix(const std::string& line)
{
    static const std::regex withCategory("^([A-Z]+: [A-Z]+:) .*"), levelOnly("^([A-Z]+:) .*");
    std::smatch m;
    if (std::regex_match(line, m, withCategory) || std::regex_match(line, m, levelOnly)) return m[1];
    return line;
}

}  // namespace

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
    EXPECT_EQ(programsOwnErr(sketch->err()), "");
    EXPECT_TRUE(sketch->cwdEntries().empty());

    // raylib's default level, unchanged and unpaced: the information lines of
    // its start and no others. No DEBUG or TRACE (a lower level), no missing
    // INFO (a higher one), no TIMER (a frame cap), no vertical sync.
    std::set<std::string> prefixes;
    for (const auto& l : lines) prefixes.insert(prefix(l));
    std::set<std::string> atDefault{
        "INFO:",          "INFO: DISPLAY:", "INFO: GLAD:", "INFO: GL:",     "INFO: PLATFORM:",
        "INFO: TEXTURE:", "INFO: SHADER:",  "INFO: RLGL:", "INFO: SYSTEM:", "INFO: FONT:"};
    // On OpenGL ES (arm64) raylib calls GLES itself, and loads nothing with glad.
    if (kTarget == "arm64") atDefault.erase("INFO: GLAD:");
    EXPECT_EQ(prefixes, atDefault) << out;
    EXPECT_EQ(out.find("VSYNC"), std::string::npos) << out;
}

// The working directory's name: plain, and in the letters of a user's own
// name, which a program that opens files in a narrow code page cannot write.
struct Folder {
    const char* label;
    const char* name;
};
void PrintTo(const Folder& f, std::ostream* os) { *os << f.name; }
class F12 : public SketchTest, public ::testing::WithParamInterface<Folder> {};

TEST_P(F12, SavesAScreenshotOfTheSquareInTheWorkingDirectory)
{
    auto options = sketchOn(server.display());
    options.cwdName = GetParam().name;
    startWith(options);
    ASSERT_TRUE(showsSquare(firstFrame(), "running"));
    xh::pressKey(server.dpy(), win, XK_F12);

    const std::string path = sketch->cwd() + "/screenshot000.png";
    std::optional<xh::Image> shot;
    // The file may be seen half-written: wait until it reads back whole.
    ASSERT_TRUE(xh::waitFor([&] { return (shot = xh::Image::loadPng(path)).has_value(); }, xh::kStartTimeout))
        << "no readable " << path << "; the sketch said:\n"
        << sketch->out();
    if (shot) EXPECT_TRUE(showsSquare(*shot, "screenshot"));
    EXPECT_EQ(sketch->cwdEntries(), std::vector<std::string>{"screenshot000.png"});
    EXPECT_TRUE(sketch->running()) << "F12 must not end the run";
    xh::pressKey(server.dpy(), win, XK_Escape);
    EXPECT_EQ(sketch->waitExit(), 0);
    // In the log too, at the level raylib logs it (seen once the run has
    // ended: its standard output is a file, so raylib's lines come in blocks).
    static const std::regex taken(R"(INFO: SYSTEM: \[.*/screenshot000\.png\] Screenshot taken successfully)");
    EXPECT_TRUE(std::regex_search(sketch->out(), taken)) << sketch->out();
}

INSTANTIATE_TEST_SUITE_P(In, F12,
                         ::testing::Values(Folder{"PlainFolder", "cwd"},
                                           Folder{"CyrillicAndCjkFolder", "Пётр 用户 my games"}),
                         [](const auto& info) { return std::string(info.param.label); });
