// make watch, as a person at a terminal uses it: in a copy of the source
// tree (on this checkout's .deps/), in a session of its own as a terminal's
// job is, on a private X server, with the machinery's own sketch
// (tests/machinery/sketch.cpp) as its main.cpp. Each save of main.cpp, in place or by a
// rename, replaces the window with the new program's; a save that does not
// build leaves the last good window up; however the watch ends, nothing it
// started is left.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "shell.h"
#include "sketch_test.h"
#include "walker.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr unsigned long kGreen = 0x1EA05A, kBlue = 0x285AC8;  // (30, 160, 90), (40, 90, 200)

// The square's colour as main.cpp writes it: "190, 33, 55".
std::string literal(int r, int g, int b)
{
    return std::to_string(r) + ", " + std::to_string(g) + ", " + std::to_string(b);
}
const std::string kSquareLiteral = literal(kSketch.r, kSketch.g, kSketch.b);

// The processes whose working directory is in `tree`: everything the watch
// starts works there (make, its script, the file watch, the builds, the window).
std::vector<pid_t> workingIn(const std::string& tree)
{
    std::vector<pid_t> found;
    std::error_code gone;
    for (const auto& p : fs::directory_iterator("/proc", gone)) {
        const std::string name = p.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const fs::path cwd = fs::read_symlink(p.path() / "cwd", gone);
        if (!gone && (cwd.string() + "/").rfind(tree + "/", 0) == 0) found.push_back(std::stoi(name));
    }
    return found;
}

// A copy of the source tree in a new folder, on this checkout's .deps/.
std::string copyOfTheTree()
{
    std::string tree = xh::tempDir(PROGRAM_PACKAGE "-watch");
    const std::string copy =
        "'" SOURCE_DIR "/tests/machinery/sources.sh' '" SOURCE_DIR "' --sketch | tar -C '" + tree + "' -xf -";
    if (std::system(copy.c_str()) != 0) return {};
    fs::create_symlink(SOURCE_DIR "/.deps", tree + "/.deps");
    return tree;
}

// make, in a copy of the tree: its output; a failure of the test if it failed.
std::string make(const std::string& tree, const std::string& goal)
{
    xh::Process::Options o;
    o.program = "/usr/bin/make";
    o.args = {"-C", tree, goal};
    o.env = {"MAKEFLAGS=", "MFLAGS=", "MAKELEVEL="};
    xh::Process p(o);
    const auto status = p.waitExit(600s);
    if (status != 0) ADD_FAILURE() << "make " << goal << " failed:\n" << p.out() << p.err();
    return p.out();
}

// A make whose set-up and configure have nothing new to read only compares
// its stamp, and goes straight to the build; a changed input, or other
// settings, run both again.
TEST(Make, ReadsOnlyItsStampWhenNothingTheSetUpOrTheConfigureReadsHasChanged)
{
    const std::string tree = copyOfTheTree();
    ASSERT_FALSE(tree.empty()) << "could not copy the source tree";
    const auto prepared = [](const std::string& out) {
        return out.find("./deps.sh") != std::string::npos || out.find("cmake --preset") != std::string::npos;
    };
    const std::string first = make(tree, "all");
    EXPECT_TRUE(prepared(first)) << first;
    const std::string second = make(tree, "all");
    EXPECT_FALSE(prepared(second)) << "a make with nothing changed set up or configured again:\n" << second;
    // A target that needs more set up (the package group) prepares again; one
    // that needs less than was set up, on the same configure, does not.
    const std::string more = make(tree, "package");
    EXPECT_TRUE(prepared(more)) << "make package did not set up its packages:\n" << more;
    const std::string less = make(tree, "all");
    EXPECT_FALSE(prepared(less)) << "make after make package set up or configured again:\n" << less;
    // A change to what the set-up reads.
    fs::last_write_time(tree + "/CMakePresets.json", fs::file_time_type::clock::now());
    const std::string third = make(tree, "all");
    EXPECT_TRUE(prepared(third)) << "a changed CMakePresets.json went unread:\n" << third;
    fs::remove_all(tree);
}

// make help names every target a person uses (the Makefile's .PHONY list,
// but the set-up step the tests' own targets call); a mistyped target is
// said, with where the list is.
TEST(Make, HelpListsEveryTargetAndAMistypedOnePointsToIt)
{
    const std::string makefile = readFile(SOURCE_DIR "/Makefile");
    const size_t phony = makefile.find("\n.PHONY:");
    ASSERT_NE(phony, std::string::npos);
    std::string names;
    for (size_t at = phony + 8; at < makefile.size(); at++) {
        if (makefile[at] == '\n' && makefile[at - 1] != '\\') break;
        names += makefile[at];
    }
    const Ran help = run("make -s -C '" SOURCE_DIR "' help");
    ASSERT_EQ(help.status, 0) << help.output;
    std::istringstream words(names);
    size_t listed = 0;
    for (std::string name; words >> name;) {
        if (name == "\\" || name == "web-tools") continue;
        listed++;
        const bool named = help.output.find("make " + name + " ") != std::string::npos ||
                           help.output.find("make " + name + "\n") != std::string::npos ||
                           (name == "all" && help.output.find("  make  ") != std::string::npos);
        EXPECT_TRUE(named) << "make help does not name make " << name << ":\n" << help.output;
    }
    EXPECT_GT(listed, 20u) << names;
    const Ran typo = run("make -s -C '" SOURCE_DIR "' tset");
    EXPECT_NE(typo.status, 0);
    EXPECT_NE(typo.output.find("there is no target 'tset'; make help lists them"), std::string::npos) << typo.output;
}

// What the program writes where it runs by default, F12's screenshots, is
// never taken for a file of the tree's.
TEST(Make, GitIgnoresWhatTheProgramWritesByDefault)
{
    const std::string repo = xh::tempDir(PROGRAM_PACKAGE "-ignore");
    std::filesystem::copy_file(SOURCE_DIR "/.gitignore", repo + "/.gitignore");
    const Ran ignored = run("cd '" + repo + "' && git init -q && git check-ignore screenshot000.png screenshot012.png");
    EXPECT_EQ(ignored.output, "screenshot000.png\nscreenshot012.png\n") << ignored.status;
    const Ran kept = run("cd '" + repo + "' && git check-ignore screenshot.png main.cpp");
    EXPECT_NE(kept.status, 0) << kept.output;
    std::filesystem::remove_all(repo);
}

class Watch : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree_ = copyOfTheTree();
        ASSERT_FALSE(tree_.empty()) << "could not copy the source tree";
        source_ = tree_ + "/main.cpp";
        sketch_ = readFile(source_);
        ASSERT_NE(sketch_.find(kSquareLiteral), std::string::npos) << "main.cpp no longer draws " << kSquareLiteral;
        xh::Process::Options o;
        o.program = "/usr/bin/setsid";  // a session and process group of its own, as a terminal's job
        o.args = {"make", "-C", tree_, "watch"};
        o.display = server_.display();
        // A make of the user's own, not a part of the make that runs the tests.
        o.env = {"MAKEFLAGS=", "MFLAGS=", "MAKELEVEL="};
        // A machine whose sound settings name a card it does not have, as
        // one with no sound card does: ALSA complains at every start.
        std::ofstream(tree_ + "/.no-card.conf") << "pcm.!default { type hw card 7 }\n";
        o.env.push_back("ALSA_CONFIG_PATH=" + tree_ + "/.no-card.conf");
        o.input = true;  // the terminal's keyboard
        // A build that the case's end kills leaves its compiler's temporary
        // files: in a folder of the case's own, not in /tmp.
        tmp_ = xh::tempDir(PROGRAM_PACKAGE "-watch-tmp");
        o.env.push_back("TMPDIR=" + tmp_);
        make_ = std::make_unique<xh::Process>(o);
    }
    void TearDown() override
    {
        if (make_->running()) kill(-make_->pid(), SIGKILL);
        for (pid_t p : workingIn(tree_)) kill(p, SIGKILL);
        // What was killed is gone before its folders go: a process still
        // ending may write in them.
        xh::waitFor([&] { return !make_->running() && kill(-make_->pid(), 0) != 0 && workingIn(tree_).empty(); }, 30s);
        fs::remove_all(tree_);
        fs::remove_all(tmp_);
    }

    std::string said() const { return "\nmake watch said:\n" + make_->out() + make_->err(); }

    // The windows with the sketch's title that show `colour` at the square's middle, and all of them.
    std::vector<Window> showing(std::optional<unsigned long> colour = std::nullopt) const
    {
        std::vector<Window> found;
        for (Window w : xh::namedWindows(server_.dpy()))
            if (xh::windowName(server_.dpy(), w) == kSketch.title && xh::viewable(server_.dpy(), w) &&
                (!colour || xh::pixelAt(server_.dpy(), w, kSketch.middleX(), kSketch.middleY()) == colour))
                found.push_back(w);
        return found;
    }
    // The one window, once it is the only one and shows `colour`; 0 if not within the deadline.
    Window waitForOnly(unsigned long colour, xh::Duration timeout = 120s) const
    {
        Window w = 0;
        xh::waitFor(
            [&] {
                const auto all = showing(), hits = showing(colour);
                w = all.size() == 1 && hits.size() == 1 ? hits.front() : 0;
                return w != 0;
            },
            timeout, 10ms);
        return w;
    }

    // The one walker window that shows `colour` at the square's middle, with
    // its left edge at `x`; 0 if not within the deadline.
    Window waitForWalker(unsigned long colour, int x, xh::Duration timeout = 120s) const
    {
        const xh::Waiting waiting("a walker window with its square at x = " + std::to_string(x));
        Window found = 0;
        xh::waitFor(
            [&] {
                std::vector<Window> all;
                for (Window w : xh::namedWindows(server_.dpy()))
                    if (xh::windowName(server_.dpy(), w) == walker::kTitle && xh::viewable(server_.dpy(), w))
                        all.push_back(w);
                if (all.size() != 1) return false;
                const xh::Image img = xh::capture(server_.dpy(), all.front());
                found = img.width > 0 && walker::leftmost(img, walker::kSquareRow, colour) == x ? all.front() : 0;
                return found != 0;
            },
            timeout, 20ms);
        return found;
    }
    // What make said, on its output and its error output (where the
    // program's own lines go), since a mark.
    struct Mark {
        size_t out, err;
    };
    Mark mark() const { return {make_->out().size(), make_->err().size()}; }
    std::string since(Mark m) const
    {
        const std::string out = make_->out(), err = make_->err();
        return out.substr(std::min(m.out, out.size())) + err.substr(std::min(m.err, err.size()));
    }
    bool waitForSaid(const std::string& text, Mark before, xh::Duration timeout = 120s) const
    {
        const xh::Waiting waiting("make watch to say: " + text);
        return xh::waitFor([&] { return since(before).find(text) != std::string::npos; }, timeout);
    }

    // main.cpp with the square in another colour ("R, G, B"), or with any other text.
    std::string withColour(const std::string& rgb) const
    {
        std::string s = sketch_;
        return s.replace(s.find(kSquareLiteral), kSquareLiteral.size(), rgb);
    }
    void saveInPlace(const std::string& text) const
    {
        std::ofstream out(source_, std::ios::trunc);
        out << text;
    }
    // As an editor that writes a new file and renames it over the old one.
    void saveByRename(const std::string& text) const
    {
        {
            std::ofstream out(source_ + ".new");
            out << text;
        }
        fs::rename(source_ + ".new", source_);
    }

    xh::Server server_;
    std::string tree_, tmp_, source_, sketch_;
    std::unique_ptr<xh::Process> make_;
};

TEST_F(Watch, EachSaveReplacesTheWindowWithTheNewProgramsInPlaceOrByARename)
{
    ASSERT_NE(waitForOnly(kSketch.rgb()), 0u) << "the first window never showed the square" << said();
    saveInPlace(withColour("30, 160, 90"));
    ASSERT_NE(waitForOnly(kGreen), 0u) << "a save in place did not replace the window" << said();
    saveByRename(withColour("40, 90, 200"));
    ASSERT_NE(waitForOnly(kBlue), 0u) << "a save by a rename did not replace the window" << said();
    EXPECT_TRUE(make_->running()) << said();
}

TEST_F(Watch, ASaveThatDoesNotBuildKeepsTheLastGoodWindowUntilOneDoes)
{
    const Window first = waitForOnly(kSketch.rgb());
    ASSERT_NE(first, 0u) << "the first window never showed the square" << said();
    saveInPlace(withColour("30, 160, "));
    ASSERT_TRUE(
        xh::waitFor([&] { return make_->out().find("the last good window stays up") != std::string::npos; }, 120s))
        << said();
    // The compiler's own words, where the person is looking.
    EXPECT_NE(make_->out().find("error:"), std::string::npos) << said();
    EXPECT_EQ(showing(kSketch.rgb()), std::vector<Window>{first}) << "the last good window did not stay" << said();
    saveInPlace(withColour("30, 160, 90"));
    ASSERT_NE(waitForOnly(kGreen), 0u) << "the next good save did not replace the window" << said();
}

// The program is every source at the top of the tree, and its files: a new
// source file is built in, a save of it alone rebuilds, and so does a file
// changed in assets/, a folder made while the watch runs, with no save of
// main.cpp.
TEST_F(Watch, ASaveOfAnotherSourceOrOfAFileInAssetsReplacesTheWindow)
{
    ASSERT_NE(waitForOnly(kSketch.rgb()), 0u) << "the first window never showed the square" << said();
    const auto colourIn = [&](const std::string& rgb) {
        std::ofstream(tree_ + "/colour.cpp")
            << "#include \"raylib.h\"\nColor squareColour() { return {" + rgb + ", 255}; }\n";
    };
    colourIn("30, 160, 90");
    std::string calling = sketch_;
    const std::string colour = "Color{" + kSquareLiteral + ", 255}";
    ASSERT_NE(calling.find(colour), std::string::npos) << "main.cpp no longer draws " << colour;
    calling.replace(calling.find(colour), colour.size(), "squareColour()");
    saveInPlace("#include \"raylib.h\"\nColor squareColour();\n" + calling);
    ASSERT_NE(waitForOnly(kGreen), 0u) << "a new source file was not built in" << said();
    colourIn("40, 90, 200");
    ASSERT_NE(waitForOnly(kBlue), 0u) << "a save of another source did not replace the window" << said();

    // The square as a picture in assets/, the folder made now.
    const auto pictureIn = [&](uint32_t rgb) {
        const xh::Image square{kSketch.size, kSketch.size,
                               std::vector<uint32_t>(static_cast<size_t>(kSketch.size) * kSketch.size, rgb)};
        ASSERT_TRUE(square.savePng(tree_ + "/assets/square.png.new"));
        fs::rename(tree_ + "/assets/square.png.new", tree_ + "/assets/square.png");
    };
    fs::create_directory(tree_ + "/assets");
    pictureIn(kGreen);
    std::string drawing = sketch_;
    const std::string ready = "    if (!IsWindowReady()) return 1;\n";
    ASSERT_NE(drawing.find(ready), std::string::npos);
    drawing.insert(drawing.find(ready) + ready.size(), "    Texture2D square = LoadTexture(\"assets/square.png\");\n");
    const size_t rectangle = drawing.find("DrawRectangle(");
    ASSERT_NE(rectangle, std::string::npos);
    drawing.replace(rectangle, drawing.find(';', rectangle) - rectangle, "DrawTexture(square, 100, 100, WHITE)");
    fs::remove(tree_ + "/colour.cpp");
    saveInPlace(drawing);
    ASSERT_NE(waitForOnly(kGreen), 0u) << "the square from assets/ never showed" << said();
    pictureIn(kBlue);
    ASSERT_NE(waitForOnly(kBlue), 0u) << "a changed file in assets/ did not replace the window" << said();
}

// A window that ends by itself is said at once, in the watch's own lines:
// how it ended, and for a crash the signal or the fault, and the function,
// file and line in the program's own sources; then what brings it back.
struct Fault {
    const char* name;
    const char* code;  // the body of fault(), which the 30th frame calls
    const char* said;  // what the watch says it was
    bool crash;        // whether it names the place
};
const Fault kFaults[] = {
    {"a write through a null pointer", "*static_cast<volatile int*>(nullptr) = 1;",
     "SIGSEGV, a write through a null pointer", true},
    {"a write past an array's end", "int a[4] = {}; volatile int i = 4; a[i] = 1; std::printf(\"%d\\n\", a[0]);",
     "an index out of an array's bounds, which the build's bounds check stopped", true},
    {"an integer division by zero", "volatile int zero = 0; std::printf(\"%d\\n\", 100 / zero);", "SIGFPE", true},
    {"an endless recursion", "volatile char frame[256] = {}; fault(); frame[0] = 1;",
     "SIGSEGV, a stack overflow: a recursion too deep, or endless", true},
    {"abort()", "std::abort();", "SIGABRT", true},
    {"an uncaught exception", "throw std::runtime_error(\"fault\");", "SIGABRT", true},
    {"an exit status", "std::exit(3);", "the program ended with exit status 3;", false},
};

TEST_F(Watch, AWindowThatEndsByItselfIsSaidAtOnceACrashWithItsLine)
{
    ASSERT_NE(waitForOnly(kSketch.rgb()), 0u) << "the first window never showed the square" << said();
    const std::string frame = "        EndDrawing();\n";
    ASSERT_NE(sketch_.find(frame), std::string::npos);
    const std::string head = "#include <cstdio>\n#include <cstdlib>\n#include <stdexcept>\n";
    for (const Fault& f : kFaults) {
        SCOPED_TRACE(f.name);
        std::string program = head + "void fault()\n{\n    " + f.code + "\n}\n" + sketch_;
        const std::string call = "        static int frames = 0;\n        if (++frames == 30) fault();\n";
        program.insert(program.find(frame) + frame.size(), call);
        const size_t before = make_->out().size();
        saveInPlace(program);
        const auto since = [&] { return make_->out().substr(std::min(before, make_->out().size())); };
        const auto saidEnded = [&] {
            return since().find("starts it again") != std::string::npos ||
                   since().find("picks up there") != std::string::npos;
        };
        ASSERT_TRUE(xh::waitFor(saidEnded, 120s)) << "nothing was said of " << f.name << said();
        EXPECT_NE(since().find(f.said), std::string::npos) << said();
        if (f.crash) EXPECT_NE(since().find("in fault() at main.cpp:6"), std::string::npos) << said();
        EXPECT_TRUE(showing().empty()) << said();
    }
    // Closed by the person: said, and the next save opens it again.
    saveInPlace(sketch_);
    const Window w = waitForOnly(kSketch.rgb());
    ASSERT_NE(w, 0u) << "the next save did not start the program again" << said();
    xh::pressKey(server_.dpy(), w, XK_Escape);
    const std::string closed = "the window was closed; the next save opens it again";
    const auto saidClosed = [&] { return make_->out().find(closed) != std::string::npos; };
    EXPECT_TRUE(xh::waitFor(saidClosed, 60s)) << said();
    EXPECT_TRUE(make_->running()) << said();
}

// Each new window picks up where the last one was: the session is replayed
// into the new build, which shows its own colour where the square had been
// walked to. Enter in the terminal starts it fresh, and so does a save after
// the window was closed. A crash keeps its session, which make replay runs
// again to the same crash at the same frame, and make replay DEBUG=1 in gdb.
TEST_F(Watch, ANewWindowPicksUpWhereTheLastWasAndACrashIsReplayedToItsFrame)
{
    using namespace walker;
    ASSERT_NE(waitForOnly(kSketch.rgb()), 0u) << "the first window never showed the square" << said();
    const std::string walker = readFile(SOURCE_DIR "/tests/machinery/walker.c");
    const std::string red = "190, 33, 55";
    ASSERT_NE(walker.find(red), std::string::npos);
    std::string green = walker;
    green.replace(green.find(red), red.size(), "30, 160, 90");
    saveInPlace(walker);
    Window w = waitForWalker(kRed, kStartX);
    ASSERT_NE(w, 0u) << "the walker never showed" << said();
    ASSERT_TRUE(walkPast(server_.dpy(), w, 120)) << said();
    const auto walked = still(server_.dpy(), w, kRed);
    if (!walked) FAIL() << said();

    Mark before = mark();
    saveInPlace(green);
    EXPECT_NE(waitForWalker(kGreen, walked->square), 0u) << "the new window is not where the session was" << said();
    EXPECT_TRUE(waitForSaid("watch: replayed your session (", before)) << said();

    before = mark();
    make_->type("\n");
    EXPECT_TRUE(waitForSaid("watch: started fresh, from nothing", before)) << said();
    w = waitForWalker(kGreen, kStartX);
    ASSERT_NE(w, 0u) << "Enter did not start it fresh" << said();

    // Closed after a walk: the next save starts from nothing.
    ASSERT_TRUE(walkPast(server_.dpy(), w, 60, kGreen)) << said();
    before = mark();
    xh::pressKey(server_.dpy(), w, XK_Escape);
    ASSERT_TRUE(waitForSaid("the window was closed; the next save opens it again, fresh", before)) << said();
    std::string crashing = walker;
    const std::string fromEnv = "getenv(\"WALKER_CRASH_PAST\")";
    ASSERT_NE(crashing.find(fromEnv), std::string::npos);
    crashing.replace(crashing.find(fromEnv), fromEnv.size(), "\"80\"");
    saveInPlace(crashing);
    w = waitForWalker(kRed, kStartX);
    ASSERT_NE(w, 0u) << "the save after the close did not start fresh" << said();

    before = mark();
    walkPast(server_.dpy(), w, 120);
    ASSERT_TRUE(waitForSaid("make replay runs its session again", before)) << said();
    static const std::regex crash(
        R"(SIGSEGV, a write through a null pointer, in main at main.cpp:[0-9]+, at frame ([0-9]+) \()");
    std::smatch m;
    const std::string crashed = since(before);
    ASSERT_TRUE(std::regex_search(crashed, m, crash)) << said();
    const std::string frame = m[1];

    const auto replay = [&](std::vector<std::string> args, const std::string& typed = {}) {
        xh::Process::Options o;
        o.program = "/usr/bin/make";
        o.args = {"-C", tree_, "replay"};
        o.args.insert(o.args.end(), args.begin(), args.end());
        o.display = server_.display();
        // gdb asks no server for the system's debugging information: the
        // test has no network, and the program's own is in its build.
        o.env = {"MAKEFLAGS=", "MFLAGS=", "MAKELEVEL=", "DEBUGINFOD_URLS="};
        o.input = true;
        xh::Process p(o);
        if (!typed.empty()) p.type(typed);
        p.waitExit(120s);
        return p.out() + p.err();
    };
    for (int run = 0; run < 2; run++) {
        const std::string out = replay({});
        EXPECT_TRUE(std::regex_search(out, m, crash)) << out;
        EXPECT_EQ(m.empty() ? "" : m[1].str(), frame) << "make replay did not crash at the frame the watch did\n"
                                                      << out;
        EXPECT_NE(out.find("replay: the program crashed again: "), std::string::npos) << out;
    }
    const std::string debugged = replay({"DEBUG=1"}, "bt\nquit\n");
    EXPECT_NE(debugged.find("SIGSEGV"), std::string::npos) << debugged;
    EXPECT_TRUE(std::regex_search(debugged, std::regex(R"(main \(\) at [^ ]*main\.cpp:[0-9]+)"))) << debugged;
}

// The terminal holds the watch's lines, the compiler's messages and what the
// program prints of its own; raylib's INFO lines are in the log the watch
// names, and a file added is configured in without CMake's lines or ninja's.
TEST_F(Watch, TheTerminalHoldsWhatThePersonWroteAndRaylibsInfoLinesGoToItsLog)
{
    ASSERT_NE(waitForOnly(kSketch.rgb()), 0u) << "the first window never showed the square" << said();
    std::string program = "#include <cstdio>\n" + sketch_;
    const std::string ready = "    if (!IsWindowReady()) return 1;\n";
    ASSERT_NE(program.find(ready), std::string::npos);
    program.insert(program.find(ready) + ready.size(),
                   "    std::printf(\"own printf, \");\n    std::printf(\"then its line\\n\");\n"
                   "    TraceLog(LOG_INFO, \"own info line\");\n    TraceLog(LOG_WARNING, \"own warning\");\n"
                   "    InitAudioDevice();\n");
    std::ofstream(tree_ + "/added.cpp") << "int added() { return 1; }\n";
    saveInPlace(program);
    // Where there is no ALSA library, raylib's sound has nothing to complain with.
    bool complains = false;
    if (void* alsa = dlopen("libasound.so.2", RTLD_LAZY)) {
        dlclose(alsa);
        complains = true;
    }
    // Until the sound device has been tried: raylib's line on it, in the
    // terminal or the log, and ALSA's, which come by the error output's own
    // pipe, and so in their own time.
    const auto ran = [&] {
        const std::string log = readFile(tree_ + "/build-dev/" PROGRAM_PACKAGE ".log");
        return make_->out().find("own warning") != std::string::npos &&
               (make_->out() + log).find("AUDIO: ") != std::string::npos &&
               (!complains || log.find("ALSA lib ") != std::string::npos);
    };
    ASSERT_TRUE(xh::waitFor(ran, 120s))
        << "the program's own warning, raylib's line on the sound device, or ALSA's in the log, never came\n"
        << readFile(tree_ + "/build-dev/" PROGRAM_PACKAGE ".log") << said();
    const std::string out = make_->out() + make_->err();
    for (const char* line : {"own printf, then its line\n", "INFO: own info line\n", "WARNING: own warning\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << said();
    for (const char* noise : {"INFO: Initializing raylib", "INFO: DISPLAY:", "GLOB mismatch", "\n-- ", "CMake Warning",
                              "Re-running CMake", "[1/", "ninja:", "AddressSanitizer", "ALSA lib "})
        EXPECT_EQ(out.find(noise), std::string::npos) << noise << said();
    const std::string named = "raylib's INFO lines go to build-dev/" PROGRAM_PACKAGE ".log\n";
    EXPECT_NE(out.find(named), std::string::npos) << said();
    const std::string log = readFile(tree_ + "/build-dev/" PROGRAM_PACKAGE ".log");
    EXPECT_NE(log.find("INFO: Initializing raylib"), std::string::npos) << log;
    for (const char* own : {"own printf", "own info line", "own warning"})
        EXPECT_EQ(log.find(own), std::string::npos) << log;
}

// One watch per tree: a second says who holds it and ends; the first goes on.
TEST_F(Watch, ASecondWatchOfTheTreeSaysWhoHoldsItAndTheFirstGoesOn)
{
    const Window first = waitForOnly(kSketch.rgb());
    ASSERT_NE(first, 0u) << "the first window never showed the square" << said();
    xh::Process::Options o;
    o.program = "/usr/bin/make";
    o.args = {"-C", tree_, "watch"};
    o.display = server_.display();
    o.env = {"MAKEFLAGS=", "MFLAGS=", "MAKELEVEL="};
    xh::Process second(o);
    EXPECT_EQ(second.waitExit(120s), 2) << "make watch, a second time:\n" << second.out() << second.err();
    const std::string why = second.out() + second.err();
    EXPECT_NE(why.find("already watched, by process "), std::string::npos) << why;
    EXPECT_NE(why.find("kill "), std::string::npos) << why;
    EXPECT_TRUE(make_->running()) << said();
    EXPECT_EQ(showing(kSketch.rgb()), std::vector<Window>{first}) << said();
    saveInPlace(withColour("30, 160, 90"));
    EXPECT_NE(waitForOnly(kGreen), 0u) << "the first watch no longer rebuilt" << said();
}

// However the watch ends, nothing it started is left: the window, the file
// watch, make. Ctrl-C and a closed terminal signal the terminal's job, its
// process group; a kill of make reaches make alone.
struct Ending {
    const char* name;
    int signal;
    bool group;
};
void PrintTo(const Ending& e, std::ostream* os) { *os << e.name; }
class WatchEnds : public Watch, public ::testing::WithParamInterface<Ending> {};

TEST_P(WatchEnds, WithNothingItStartedLeft)
{
    ASSERT_NE(waitForOnly(kSketch.rgb()), 0u) << "the first window never showed the square" << said();
    const auto [name, signal, group] = GetParam();
    kill(group ? -make_->pid() : make_->pid(), signal);
    EXPECT_TRUE(xh::waitFor([&] { return workingIn(tree_).empty(); }, 30s))
        << workingIn(tree_).size() << " processes it started are still running after " << name << said();
    EXPECT_TRUE(xh::waitFor([&] { return showing().empty(); }, 30s)) << "its window outlived it" << said();
}

const Ending kEndings[] = {{"Ctrl-C", SIGINT, true},
                           {"a closed terminal", SIGHUP, true},
                           {"a kill of make", SIGTERM, false},
                           {"a kill -9 of make", SIGKILL, false}};
std::string endingName(const ::testing::TestParamInfo<Ending>& info)
{
    const char* const names[] = {"CtrlC", "ClosedTerminal", "KilledMake", "KilledMakeHard"};
    return names[info.index];
}
INSTANTIATE_TEST_SUITE_P(By, WatchEnds, ::testing::ValuesIn(kEndings), endingName);

}  // namespace
