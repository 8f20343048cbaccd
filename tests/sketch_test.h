// What every behaviour test shares: its own X server, the sketch running in it,
// and the one picture the sketch must show.
#pragma once

#include <gtest/gtest.h>

#include <fnmatch.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "sketch.h"
#include "xharness.h"

// Where a failing test leaves what it saw, for a person to look at.
inline std::string artifactPath(const std::string& name)
{
    std::filesystem::create_directories(ARTIFACT_DIR);
    return std::string(ARTIFACT_DIR) + "/" + name;
}

// The target whose program is under test: native, or a cross target run
// through its launcher (VANTOREL_TARGET, VANTOREL_LAUNCHER and
// VANTOREL_PROGRAM in the CMake cache).
inline const std::string kTarget = VANTOREL_TARGET;

// A program of the target under test, run with these arguments on this
// display (none: DISPLAY unset), through the target's launcher.
inline xh::Process::Options programOn(const std::string& program, std::optional<std::string> display,
                                      std::vector<std::string> args = {})
{
    xh::Process::Options o;
    o.program = program;
    o.display = std::move(display);
    o.args = std::move(args);
    if (constexpr const char* launcher = VANTOREL_LAUNCHER; *launcher) {
        o.args.insert(o.args.begin(), o.program);
        o.program = launcher;
    }
    o.crlfOutput = kTarget == "windows";
    // Every program of a Windows build shares the sketch's Wine template.
    if (kTarget == "windows")
        o.env.push_back("VANTOREL_WINE_DIR=" + std::filesystem::path(VANTOREL_PROGRAM).parent_path().string() +
                        "/wine");
    return o;
}

// The sketch under test.
inline xh::Process::Options sketchOn(std::optional<std::string> display, std::vector<std::string> args = {})
{
    return programOn(VANTOREL_PROGRAM, std::move(display), std::move(args));
}

// The cases that cannot hold for a target's program, each with the reason,
// which the test's output gives when it is skipped. The pattern is over
// SUITE.NAME, as GoogleTest names the case.
struct CannotHold {
    const char* target;
    const char* pattern;
    const char* why;
    bool onlyAsRoot = false;
};
// The pseudo-target of a build on a shared raylib, whatever the target.
inline constexpr const char* kSharedRaylib = "shared raylib";
#ifdef SHARED_RAYLIB
inline constexpr bool kOnSharedRaylib = true;
#else
inline constexpr bool kOnSharedRaylib = false;
#endif
inline constexpr CannotHold kCannotHold[] = {
    {"windows", "By/Signalled.*/INT",
     "Wine takes SIGINT as a console's Ctrl-C, and the program then exits 0 instead of dying by the signal"},
    {"windows", "Minimised.*",
     "minimised as the harness does it (iconified, WM_STATE Iconic, no window manager), the Wine process does not "
     "idle but goes on using CPU"},
    {"windows", "Screen/Placement.*/SmallerThanTheWindow",
     "on a screen smaller than the window, Wine shrinks the window and leaves it unmapped"},
    {"windows", "SixteenBitScreen.*", "on a 16-bit screen Wine truncates blue to 0x31 where the X server keeps 0x3A"},
    {"windows", "NoGlx.*", "with no GLX, Wine's own windows stay on the display after the program exits 1"},
    {"windows", "ReadOnlyFolder.*",
     "as root the case runs the program as nobody, who cannot use the Wine prefix that root made", true},
    {"arm64", "NoGlx.*",
     "the arm64 program gets its OpenGL ES context through EGL, which needs no GLX: on a server without GLX it "
     "opens its window and draws"},
    {"arm64", "ReadOnlyFolder.*",
     "as root the case runs the program as nobody, who may not reach the program and its sysroot in the build tree",
     true},
    // Against a shared raylib (Debian's own, as debian/ builds the package).
    {kSharedRaylib, "Assets.ThePackageCarriesThem",
     "make package's .deb and the Windows packages are the static build's; debian/ makes Debian's"},
};

// Called from a case's SetUp: skips it, with its reason, where it cannot hold.
inline void skipWhereItCannotHold()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (const auto& c : kCannotHold) {
        const bool shared = c.target == std::string(kSharedRaylib);
        if ((shared ? kOnSharedRaylib : kTarget == c.target) && fnmatch(c.pattern, name.c_str(), 0) == 0 &&
            (!c.onlyAsRoot || geteuid() == 0)) {
            if (shared) GTEST_SKIP() << "cannot hold with a shared raylib: " << c.why;
            GTEST_SKIP() << "cannot hold for the " << kTarget << " program: " << c.why;
        }
    }
}

// What the program itself wrote to standard error: all of it, but on a
// shared raylib, whose GLFW (Debian's) also has a Wayland platform. Looking
// for a Wayland compositor first, libwayland says so on standard error
// where no login session set XDG_RUNTIME_DIR; that line is the library's,
// not the program's. The project's own GLFW has no Wayland platform.
inline std::string programsOwnErr(const std::string& err)
{
    if (!kOnSharedRaylib) return err;
    static const std::regex wayland("error: XDG_RUNTIME_DIR is invalid or not set in the environment\\.\n");
    return std::regex_replace(err, wayland, "");
}

// Whether a line is raylib's log: its level, a colon, a space.
inline bool isRaylibLine(const std::string& line)
{
    static const std::regex level("^(TRACE|DEBUG|INFO|WARNING|ERROR|FATAL): .*");
    return std::regex_match(line, level);
}

// The picture once the square is first on screen: its middle is no longer
// the black raylib clears to.
inline xh::Image firstFrame(Display* dpy, Window w)
{
    return xh::firstFrame(dpy, w, kSketch.middleX(), kSketch.middleY());
}

// What is wrong with a window's picture of the sketch's size, against the
// colour `want(x, y)` gives each pixel (0xRRGGBB). Empty when nothing is.
template <typename Want> std::string pictureMismatch(const xh::Image& img, Want want)
{
    if (img.width != kSketch.width || img.height != kSketch.height)
        return "picture is " + std::to_string(img.width) + " x " + std::to_string(img.height);
    long wrong = 0;
    std::string first;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            const uint32_t expected = want(x, y);
            if (img.at(x, y) == expected) continue;
            if (wrong++ == 0) {
                char at[96];
                std::snprintf(at, sizeof at, "first at (%d, %d): 0x%06X, want 0x%06X", x, y, img.at(x, y), expected);
                first = at;
            }
        }
    return wrong ? std::to_string(wrong) + " pixels wrong, " + first : std::string();
}

// What is wrong with a picture that should be the sketch's (kSketch: the
// square (190, 33, 55) at columns and rows 100 to 149, black everywhere else,
// 500 x 500). Empty when nothing is. `square` is the colour as the server
// stores it, for servers of another depth.
inline std::string squareMismatch(const xh::Image& img, uint32_t square = kSketch.rgb())
{
    return pictureMismatch(img, [&](int x, int y) { return kSketch.inside(x, y) ? square : 0x000000u; });
}

// The tour's text (tests/tour.cpp): the font's 107 pixels of "Vantorel", each drawn 4 x 4.
inline constexpr int kTourTextPixels = 107 * 16;

// What is wrong with a picture that should be the tour's: its text in raylib's
// default font at (20, 20), size 40, in (0, 255, 0), and that green nowhere
// else; its 64 x 64 texture of red and blue 16-pixel checks at (400, 400); its
// grey cube in the middle of the 3D view. Empty when nothing is.
inline std::string tourMismatch(const xh::Image& img)
{
    if (img.width != 500 || img.height != 500)
        return "picture is " + std::to_string(img.width) + " x " + std::to_string(img.height);
    std::string why;
    long text = 0, stray = 0, checks = 0;
    for (int y = 0; y < 500; ++y)
        for (int x = 0; x < 500; ++x) {
            const uint32_t p = img.at(x, y);
            if (p == 0x00FF00u) ++(x >= 20 && x < 300 && y >= 20 && y < 60 ? text : stray);
            if (x >= 400 && x < 464 && y >= 400 && y < 464)
                checks += p != (((x - 400) / 16 + (y - 400) / 16) % 2 == 0 ? 0xFF0000u : 0x0000FFu);
        }
    if (text != kTourTextPixels)
        why += " " + std::to_string(text) + " pixels of text, want " + std::to_string(kTourTextPixels) + ";";
    if (stray) why += " " + std::to_string(stray) + " of the text's green outside it;";
    if (checks) why += " " + std::to_string(checks) + " pixels of the checked texture wrong;";
    if (img.at(250, 250) != 0x808080u) {
        char at[64];
        std::snprintf(at, sizeof at, " the cube's middle is 0x%06X, want 0x808080;", img.at(250, 250));
        why += at;
    }
    return why;
}

// A picture saved for a person to look at, named after the case and `when`; its path.
inline std::string saveForAPerson(const xh::Image& img, const std::string& when)
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name() + "." + when + ".png";
    for (char& c : name)
        if (c == '/') c = '_';
    std::string path = artifactPath(name);
    img.savePng(path);
    return path;
}

// The same as a test assertion; on a mismatch the picture is saved for a person to look at.
inline ::testing::AssertionResult showsSquare(const xh::Image& img, const std::string& when,
                                              uint32_t square = kSketch.rgb())
{
    const std::string why = squareMismatch(img, square);
    if (why.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << when << ": " << why << " (saved as " << saveForAPerson(img, when) << ")";
}

// CPU ticks a minimised sketch uses: the frame under way at the request
// finishes first; after that the process must sit still. Each try watches
// two seconds for no ticks at all; the last try's count.
inline long ticksWhileIdle(const xh::Process& p)
{
    long used = 0;
    for (int tries = 0; tries < 5; ++tries) {
        const long before = p.cpuTicks();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        used = p.cpuTicks() - before;
        if (used == 0) break;
    }
    return used;
}

// The sketch running in a fresh X server, its window found and showing.
class SketchTest : public ::testing::Test {
protected:
    explicit SketchTest(const std::string& screen = "640x640x24", const std::vector<std::string>& serverArgs = {})
        : server(screen, serverArgs)
    {
    }
    // On a server someone else runs (a compositor's Xwayland).
    explicit SketchTest(const xh::Server::Existing& existing) : server(existing) {}

    void SetUp() override { skipWhereItCannotHold(); }

    void start(const std::vector<std::string>& args = {}) { startWith(sketchOn(server.display(), args)); }

    void startWith(const xh::Process::Options& options)
    {
        sketch = std::make_unique<xh::Process>(options);
        win = xh::findWindow(server.dpy(), kSketch.title, xh::kStartTimeout, sketch->pid());
        ASSERT_NE(win, 0UL) << "no window titled " << kSketch.title << "; the sketch said:\n"
                            << sketch->out() << sketch->err();
    }

    // The picture once the square is first on screen.
    xh::Image firstFrame() { return ::firstFrame(server.dpy(), win); }

    xh::Server server;
    std::unique_ptr<xh::Process> sketch;
    Window win = 0;
};

// The sketch made someone's own with a file of theirs in assets/
// (tests/assets_test.cpp, tests/windows.sh, web/test.mjs): main.cpp loads
// assets/fixture.png, 32 x 32 pixels in four colours, and draws it at
// (300, 300) beside the square.
namespace fixture {
inline constexpr int kX = 300, kY = 300, kSize = 32;
inline constexpr uint32_t kColours[4] = {0xFFC800, 0x00C8FF, 0x7800FF,
                                         0xFFFFFF};  // top left, right; bottom left, right
// Its colour at (x, y) of the picture, 0xRRGGBB.
inline uint32_t at(int x, int y) { return kColours[(x >= kSize / 2 ? 1 : 0) + (y >= kSize / 2 ? 2 : 0)]; }
inline bool inside(int x, int y) { return x >= kX && x < kX + kSize && y >= kY && y < kY + kSize; }
// What is wrong with a window's picture that should be the square and the
// fixture, on black. Empty when nothing is.
inline std::string mismatch(const xh::Image& img)
{
    return pictureMismatch(img, [](int x, int y) {
        return inside(x, y) ? at(x - kX, y - kY) : kSketch.inside(x, y) ? kSketch.rgb() : 0u;
    });
}
}  // namespace fixture
