// What every test of a running program shares: its own X server, the
// program running in it, the record make approve made of main.cpp's program
// (tests/approved/), and the machinery's own sketch (tests/machinery/sketch.cpp).
#pragma once

#include <gtest/gtest.h>

#include <fnmatch.h>
#include <cstdio>
#include <map>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "approved.h"
#include "observe.h"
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

// The program under test: this build's (or the target's), or the one
// VANTOREL_UNDER_TEST names (a copy of the tree's, with its own record).
inline std::string programUnderTest()
{
    const char* other = std::getenv("VANTOREL_UNDER_TEST");
    return other && *other ? other : VANTOREL_PROGRAM;
}
inline xh::Process::Options sketchOn(std::optional<std::string> display, std::vector<std::string> args = {})
{
    return programOn(programUnderTest(), std::move(display), std::move(args));
}

// The program under test built on the tests' own clock (PACKAGE-clocked,
// beside it), which holds at the frames the pictures are of; empty where
// this target has none.
inline std::string clockedUnderTest()
{
    const char* other = std::getenv("VANTOREL_UNDER_TEST");
    if (other && *other) {
        const std::string beside = std::string(other) + "-clocked";
        return std::filesystem::exists(beside) ? beside : std::string();
    }
    return VANTOREL_CLOCKED;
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

// The record's kinds of raylib's lines as this target's program logs them:
// on OpenGL ES (arm64) raylib calls GLES itself, and loads nothing with glad.
inline std::string approvedLogKinds()
{
    std::string kinds = kApproved.log;
    if (kTarget == "arm64") kinds = std::regex_replace(kinds, std::regex("INFO: GLAD: \\| "), "");
    return kinds;
}

// Where make test gathers one line for each behaviour that differs from the
// record, to print once at the end however many cases met it.
inline void noteDiffers(const std::string& behaviour, const std::string& what)
{
    const char* other = std::getenv("VANTOREL_DIFFERS");
    if (FILE* f = std::fopen(other && *other ? other : DIFFERS_FILE, "a")) {
        std::fprintf(f, "%s: %s\n", behaviour.c_str(), what.c_str());
        std::fclose(f);
    }
}
inline constexpr const char* kApproveHint = "if that is what you want, run make approve";

// Whether there is a record to hold the program to; the checks of the
// program fail at once, with what to do, when there is none.
inline ::testing::AssertionResult haveARecord()
{
    if (kApproved.error.empty()) return ::testing::AssertionSuccess();
    noteDiffers("record", kApproved.error);
    return ::testing::AssertionFailure() << kApproved.error;
}

// A check of a behaviour that make approve recorded, from a case's body: it
// skips the rest of the case when the record left that behaviour out.
#define SKIP_UNLESS_APPROVED(value, what)                                                                              \
    if ((value).empty())                                                                                               \
    GTEST_SKIP() << "make approve left " << (what) << " out of the record (" << kApproved.path("program.json")         \
                 << " says why)"

// A recorded value against the one seen: on a difference, the summary line
// that names the behaviour, and an assertion that says both.
inline ::testing::AssertionResult asApproved(const std::string& behaviour, const std::string& approved,
                                             const std::string& seen)
{
    if (approved.empty() || approved == seen) return ::testing::AssertionSuccess();
    const std::string what = "approved \"" + approved + "\", the program now gives \"" + seen + "\"";
    noteDiffers(behaviour, what + "; " + kApproveHint);
    return ::testing::AssertionFailure() << behaviour << ": " << what << " (" << kApproveHint << ")";
}

// An approved picture (tests/approved/), read once; none if the record left it out.
inline const std::optional<xh::Image>& approvedPicture(const std::string& file)
{
    static std::map<std::string, std::optional<xh::Image>> read;
    auto it = read.find(file);
    if (it == read.end())
        it = read.emplace(file, file.empty() ? std::nullopt : xh::Image::loadPng(kApproved.path(file))).first;
    return it->second;
}

// A picture with each pixel as `format` gives it (a screen of another depth).
using Format = uint32_t (*)(uint32_t);
inline xh::Image inFormat(xh::Image img, Format format)
{
    if (format)
        for (auto& p : img.pixels) p = format(p);
    return img;
}

// The window's picture once it shows `want` exactly; where it has not after
// `frames` more frames, the last one seen. A frame may be presented in
// strips, so a picture between two frames is not yet a verdict.
inline xh::Image frameLike(Display* dpy, Window w, const xh::Image& want, int frames = 60)
{
    // Some drivers' first presented frames are still black (seen on Debian
    // 13's Mesa, dozens of them in a fraction of a second): a verdict waits
    // for three seconds as well.
    const auto soonest = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    xh::Repaints repaints(dpy, w);
    xh::Image img;
    xh::waitFor(
        [&] {
            img = xh::capture(dpy, w);
            return (img.width == want.width && img.height == want.height && img.pixels == want.pixels) ||
                   (repaints.seen() >= frames && std::chrono::steady_clock::now() >= soonest);
        },
        xh::kStartTimeout, xh::Duration(10));
    return img;
}

// The program's picture at its first frames: once it shows the approved one,
// or what it shows instead. Where the record left that picture out, once a
// frame has been drawn.
inline xh::Image firstFrame(Display* dpy, Window w, Format format = nullptr)
{
    if (const auto& want = approvedPicture(kApproved.firstFrame)) return frameLike(dpy, w, inFormat(*want, format));
    xh::Repaints repaints(dpy, w);
    repaints.waitFor(3);
    return xh::capture(dpy, w);
}

// What is wrong with a picture against the colour `want(x, y)` gives each
// pixel (0xRRGGBB), at `width` x `height`. Empty when nothing is.
template <typename Want>
std::string pictureMismatch(const xh::Image& img, Want want, int width = kSketch.width, int height = kSketch.height)
{
    if (img.width != width || img.height != height)
        return "picture is " + std::to_string(img.width) + " x " + std::to_string(img.height) + ", want " +
               std::to_string(width) + " x " + std::to_string(height);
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

// What is wrong with a picture that should be the machinery's own sketch's
// (kSketch: the square (190, 33, 55) at columns and rows 100 to 149, black
// everywhere else, 500 x 500). Empty when nothing is.
inline std::string squareMismatch(const xh::Image& img)
{
    return pictureMismatch(img, [&](int x, int y) { return kSketch.inside(x, y) ? kSketch.rgb() : 0x000000u; });
}

// The machinery's sketch's picture once the square is first on screen: its
// middle is no longer the black raylib clears to.
inline xh::Image sketchFrame(Display* dpy, Window w)
{
    return xh::firstFrame(dpy, w, kSketch.middleX(), kSketch.middleY());
}

// The tour's text (tests/machinery/tour.cpp): the font's 107 pixels of "Vantorel", each drawn 4 x 4.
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

// A picture saved for a person to look at, named after the case, `when` and `what`; its path.
inline std::string saveForAPerson(const xh::Image& img, const std::string& when, const std::string& what)
{
    return saveForAPerson(img, when + "." + what);
}

// The difference of two pictures of one size, for a person: the pixels that
// differ in full red, the rest dimmed to a quarter of their grey.
inline xh::Image difference(const xh::Image& a, const xh::Image& b)
{
    xh::Image d{a.width, a.height, {}};
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const uint32_t p = a.at(x, y);
            const uint32_t grey = ((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) / 12;
            d.pixels.push_back(p == b.at(x, y) ? grey << 16 | grey << 8 | grey : 0xFF0000u);
        }
    return d;
}

// What is wrong with a picture against the approved one (`file` in
// tests/approved/, in the colour format of the screen); empty when nothing
// is, or when the record left the picture out.
inline std::string approvedMismatch(const xh::Image& img, const std::string& file = kApproved.firstFrame,
                                    Format format = nullptr)
{
    if (file.empty()) return {};
    const auto& approved = approvedPicture(file);
    if (!approved) return "cannot read " + kApproved.path(file) + "; run make approve";
    const xh::Image want = inFormat(*approved, format);
    const auto approvedAt = [&](int x, int y) { return want.at(x, y); };
    return pictureMismatch(img, approvedAt, want.width, want.height);
}

// The program's picture against the approved one (`file` in tests/approved/,
// in the colour format of the screen). On a difference, the approved
// picture, the one seen and their difference are saved beside the case's
// name, and named; where the record left the picture out, nothing is checked.
// `behaviour` names it in make test's summary.
inline ::testing::AssertionResult matchesApproved(const xh::Image& img, const std::string& when,
                                                  const std::string& file = kApproved.firstFrame,
                                                  Format format = nullptr, const std::string& behaviour = "picture")
{
    const std::string why = approvedMismatch(img, file, format);
    if (why.empty()) return ::testing::AssertionSuccess();
    const auto& approved = approvedPicture(file);
    if (!approved) return ::testing::AssertionFailure() << why;
    const xh::Image want = inFormat(*approved, format);
    std::string saved = saveForAPerson(want, when, "approved");
    saveForAPerson(img, when, "seen");
    const bool sameSize = img.width == want.width && img.height == want.height;
    if (sameSize) saveForAPerson(difference(img, want), when, "difference");
    const std::string approvedPng = "approved.png";
    saved.replace(saved.size() - approvedPng.size(), approvedPng.size(),
                  sameSize ? "{approved,seen,difference}.png" : "{approved,seen}.png");
    noteDiffers(behaviour, "the window does not show tests/approved/" + file + " (" + why + "); see " + saved + "; " +
                               kApproveHint);
    return ::testing::AssertionFailure() << when << ": the window does not show tests/approved/" << file << ": " << why
                                         << "; the approved picture, the one seen and their difference: " << saved
                                         << " (" << kApproveHint << ")";
}

// A frame of the real clock against the approved picture: where the record's
// pictures are frames of the tests' own clock (kApproved.clock), another
// frame need not be the same, and nothing is checked (heldPictures and
// matchesApproved check those).
inline ::testing::AssertionResult showsApproved(const xh::Image& img, const std::string& when,
                                                const std::string& file = kApproved.firstFrame, Format format = nullptr)
{
    if (!kApproved.clock.empty()) return ::testing::AssertionSuccess();
    return matchesApproved(img, when, file, format);
}

// The pictures of a program on the tests' own clock, at the frames the record
// holds (kHeldFrames), each taken once the program is held there; a failure
// says what it waited for.
inline std::vector<xh::Image> heldPictures(const std::string& clocked, const std::string& screen, std::string& error)
{
    xh::Server server(screen);
    const std::string dir = xh::tempDir(PROGRAM_PACKAGE "-held");
    auto o = programOn(clocked, server.display());
    std::string at;
    for (const long n : kHeldFrames) at += (at.empty() ? "" : " ") + std::to_string(n);
    o.env.insert(o.env.end(), {"VANTOREL_CLOCK=frames", "VANTOREL_HOLD_DIR=" + dir, "VANTOREL_HOLD_AT=" + at});
    xh::Process p(o);
    std::vector<xh::Image> pictures;
    const Window win = windowOf(server.dpy(), p.pid());
    if (!win) error = "the program on the tests' clock opened no window; it said:\n" + p.out() + p.err();
    for (const long n : kHeldFrames) {
        if (!win) break;
        const std::string held = dir + "/held";
        const xh::Waiting waiting("the program on the tests' clock to hold at frame " + std::to_string(n));
        const bool reached = xh::waitFor(
            [&] {
                std::ifstream in(held);
                long frame = 0;
                return (in >> frame) && frame == n;
            },
            std::chrono::seconds(60), std::chrono::milliseconds(2));
        if (!reached) {
            error = "the program on the tests' clock did not reach frame " + std::to_string(n) + "; it said:\n" +
                    p.out() + p.err();
            break;
        }
        pictures.push_back(xh::capture(server.dpy(), win));
        std::filesystem::remove(held);
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return pictures;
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
// A screen that holds the approved window whole, with room around it (640
// x 640 for the sketch's 500 x 500): a window that reaches past the screen's
// edge cannot be captured.
inline std::string screenFor(int depth = 24)
{
    const int room = 140;
    return std::to_string(std::max(640, kApproved.width() + room)) + "x" +
           std::to_string(std::max(640, kApproved.height() + room)) + "x" + std::to_string(depth);
}

class SketchTest : public ::testing::Test {
protected:
    explicit SketchTest(const std::string& screen = screenFor(), const std::vector<std::string>& serverArgs = {})
        : server(screen, serverArgs)
    {
    }
    // On a server someone else runs (a compositor's Xwayland).
    explicit SketchTest(const xh::Server::Existing& existing) : server(existing) {}

    void SetUp() override { skipWhereItCannotHold(); }

    void start(const std::vector<std::string>& args = {}) { startWith(sketchOn(server.display(), args)); }

    // The program's window, found by the approved title, or by `title`
    // (the machinery's own programs). A window of another title is the
    // program's title differing from the record, and said so.
    void startWith(const xh::Process::Options& options, const std::string& title = kApproved.title)
    {
        openWindow(options, title);
        // Without the window there is nothing left to check: the case ends here.
        if (HasFatalFailure() || win == 0) throw std::runtime_error("no window of the program's to check (above)");
    }

private:
    void openWindow(const xh::Process::Options& options, const std::string& title)
    {
        const bool approved = &title == &kApproved.title;
        if (approved) ASSERT_TRUE(haveARecord());
        sketch = std::make_unique<xh::Process>(options);
        // The program's window, by the approved title. A window of its own
        // under another (given two seconds to take the approved one) is a
        // title that differs from the record, said at once.
        win = xh::findWindow(server.dpy(), title, xh::Duration::zero(), sketch->pid());
        if (!win && approved) {
            const Window other = windowOf(server.dpy(), sketch->pid());
            if (other) win = xh::findWindow(server.dpy(), title, std::chrono::seconds(2), sketch->pid());
            if (!win && other) ASSERT_TRUE(asApproved("title", title, xh::windowName(server.dpy(), other)));
        }
        if (!win) win = xh::findWindow(server.dpy(), title, xh::kStartTimeout, sketch->pid());
        ASSERT_NE(win, 0UL) << "no window titled " << title << "; the program said:\n"
                            << sketch->out() << sketch->err();
    }

protected:
    // The picture at the first frames, once it is the approved one (or what is shown instead).
    xh::Image firstFrame() { return ::firstFrame(server.dpy(), win); }

    xh::Server server;
    std::unique_ptr<xh::Process> sketch;
    Window win = 0;
};

// The sketch made someone's own with a file of theirs in assets/
// (tests/machinery/assets_test.cpp, tests/machinery/windows.sh, tests/web/test.mjs): main.cpp loads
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
