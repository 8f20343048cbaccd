// make bench, the edit loop: how soon a saved change to the program's source
// is on screen, from the moment the file is written to the moment the new
// colour is in a window (or the page's canvas). Four ways, taken in turn
// (A B C D A B C D ...), each in a copy of the source tree of its own:
//
//   floor       the bench's bare GLFW + OpenGL program (floor.cpp), built
//               with one c++ -O2 and started: the least any edit loop costs
//   make run    the save, then make run
//   make watch  the save, with make watch running
//   watch-web   the save, with make watch-web running and its page open in
//               Debian's chromium (bench/edits-web.mjs)
//
//   edits [--rounds N] [--out DIR] [--no-web]
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "measure.h"
#include "xharness.h"

namespace fs = std::filesystem;
using bench::Clock;
using bench::ms;
using namespace std::chrono_literals;

namespace {

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot read " + path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Written in place, as most editors save (make watch's test also saves by a rename).
void save(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) fail("cannot write " + path);
}

// The colours the rounds change the square to, in turn: each differs from the last.
struct Rgb {
    int r, g, b;
};
const Rgb kColours[] = {{30, 160, 90}, {40, 90, 200}};
const Rgb kSketchColour{kSketch.r, kSketch.g, kSketch.b};

// A source file whose one colour literal the rounds change, in the form
// that file writes it (main.cpp: "190, 33, 55"; floor.cpp: "190.0, 33.0, 55.0"
// for the sketch's (190, 33, 55)).
struct Source {
    std::string path, text, format;
    Rgb now;
    std::string literal(Rgb c) const
    {
        char buf[64];
        std::snprintf(buf, sizeof buf, format.c_str(), c.r, c.g, c.b);
        return buf;
    }
    Source(std::string p, std::string f)
        : path(std::move(p)), text(slurp(path)), format(std::move(f)), now(kSketchColour)
    {
        if (text.find(literal(kSketchColour)) == std::string::npos)
            fail(path + " no longer holds the square's colour as \"" + literal(kSketchColour) +
                 "\", which the edit bench changes");
    }
    // The source with the square in `c`, saved.
    void change(Rgb c)
    {
        text.replace(text.find(literal(now)), literal(now).size(), literal(c));
        now = c;
        save(path, text);
    }
};

unsigned long pixelOf(Rgb c) { return static_cast<unsigned long>(c.r) << 16 | c.g << 8 | c.b; }

// The viewable window with the sketch's title that shows `c` at the square's middle; 0 if none yet.
Window showing(Display* dpy, Rgb c)
{
    for (Window w : xh::namedWindows(dpy))
        if (xh::windowName(dpy, w) == kSketch.title && bench::middle(dpy, w) == pixelOf(c)) return w;
    return 0;
}

// Polls the screen every millisecond until a window shows `c`.
Window waitShowing(Display* dpy, Rgb c, const std::function<std::string()>& said)
{
    Window w = 0;
    if (!xh::waitFor([&] { return (w = showing(dpy, c)) != 0; }, 120s, 1ms))
        fail("no window showed the new colour within 120 s" + said());
    return w;
}

// A copy of the source tree, on the set-up's .deps of the tree the bench was built from.
std::string copyTree(const std::string& dir)
{
    fs::create_directories(dir);
    const std::string copy =
        "'" SOURCE_DIR "/tests/machinery/sources.sh' '" SOURCE_DIR "' --sketch | tar -C '" + dir + "' -xf -";
    if (std::system(copy.c_str()) != 0) fail("could not copy the source tree into " + dir);
    fs::create_symlink(SOURCE_DIR "/.deps", dir + "/.deps");
    return dir;
}

xh::Process::Options command(const std::string& display, const std::vector<std::string>& words)
{
    xh::Process::Options o;
    o.program = words.front();
    // Found on PATH, as a shell finds it.
    const char* const found = std::getenv("PATH");
    std::stringstream path(found ? found : "/usr/bin:/bin");
    for (std::string dir; o.program.find('/') == std::string::npos;) {
        if (!std::getline(path, dir, ':')) fail("no " + words.front() + " on PATH");
        if (access((dir + "/" + words.front()).c_str(), X_OK) == 0) o.program = dir + "/" + words.front();
    }
    o.args.assign(words.begin() + 1, words.end());
    o.display = display;
    return o;
}

// A process group of its own (setsid), so that it can be ended as Ctrl-C ends it.
void interrupt(xh::Process& p)
{
    kill(-p.pid(), SIGINT);
    if (!p.waitExit(30s) && p.running()) kill(-p.pid(), SIGKILL);
}

// bench/edits-web.mjs: a line "FROM|TO" saves main.cpp with the colour
// changed; it answers with the milliseconds until the canvas showed it.
class WebDriver {
public:
    WebDriver(const std::string& url, const std::string& source)
    {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) fail("no pipes for the web driver");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            execlp("node", "node", SOURCE_DIR "/bench/edits-web.mjs", url.c_str(), source.c_str(), nullptr);
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to_ = fdopen(in[1], "w");
        from_ = fdopen(out[0], "r");
        expect("ready");
    }
    ~WebDriver()
    {
        std::fclose(to_);
        std::fclose(from_);
        waitpid(pid_, nullptr, 0);
    }
    WebDriver(const WebDriver&) = delete;
    WebDriver& operator=(const WebDriver&) = delete;
    double change(const std::string& from, const std::string& to)
    {
        std::fprintf(to_, "%s|%s\n", from.c_str(), to.c_str());
        std::fflush(to_);
        return std::stod(expect("ms "));
    }

private:
    std::string expect(const std::string& head)
    {
        char line[4096];
        if (!std::fgets(line, sizeof line, from_)) fail("the web driver (bench/edits-web.mjs) ended");
        std::string s(line);
        if (s.rfind(head, 0) != 0) fail("the web driver: " + s);
        return s.substr(head.size());
    }
    pid_t pid_ = -1;
    FILE* to_ = nullptr;
    FILE* from_ = nullptr;
};

struct Way {
    const char* name;
    double bound;  // at most this many times the floor's median; 0: none
    std::vector<double> ms;
};

}  // namespace

int main(int argc, char** argv)
try {
    int rounds = 7;
    std::string out = "build/bench";
    bool web = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--rounds" && i + 1 < argc)
            rounds = std::stoi(argv[++i]);
        else if (a == "--out" && i + 1 < argc)
            out = argv[++i];
        else if (a == "--no-web")
            web = false;
        else
            fail("unknown argument " + a + "; usage: edits [--rounds N] [--out DIR] [--no-web]");
    }
    if (rounds < 1) fail("rounds must be positive");
    // The makes run here are a user's, not part of the make that runs the bench.
    for (const char* v : {"MAKEFLAGS", "MFLAGS", "MAKELEVEL"}) unsetenv(v);
    const std::string scratch = fs::absolute(out).string() + "/edit-trees";
    fs::remove_all(scratch);
    std::fprintf(stderr, "edits: copying the source tree into %s\n", scratch.c_str());
    const std::string runTree = copyTree(scratch + "/run"), watchTree = copyTree(scratch + "/watch");
    const std::string webTree = web ? copyTree(scratch + "/web") : "";
    fs::create_directories(scratch + "/floor");
    fs::copy_file(BENCH_DIR "/floor.cpp", scratch + "/floor/floor.cpp");

    xh::Server server("640x640x24");
    Display* dpy = server.dpy();
    const std::string& display = server.display();

    Source floor(scratch + "/floor/floor.cpp", "%d.0, %d.0, %d.0"), run(runTree + "/main.cpp", "%d, %d, %d"),
        watch(watchTree + "/main.cpp", "%d, %d, %d");
    const std::string floorBuild = "c++ -O2 -I'" GLFW_INCLUDE "' floor.cpp -o floor '" GLFW_LIBRARY
                                   "' -fno-lto -ldl -lpthread -lm && exec ./floor";
    // A program started for a round: the time from `saved` until its window
    // shows `c`; then it is ended with Escape, as a person ends it.
    const auto started = [&](const std::vector<std::string>& words, Rgb c, Clock::time_point saved) {
        xh::Process p(command(display, words));
        const auto said = [&] { return "; " + words.back() + " said:\n" + p.out() + p.err(); };
        const Window w = waitShowing(dpy, c, said);
        const double took = ms(Clock::now() - saved);
        xh::pressKey(dpy, w, XK_Escape);
        if (p.waitExit() != 0) fail(words.back() + " did not end with 0 on Escape" + said());
        xh::waitFor([&] { return showing(dpy, c) == 0; }, 30s);
        return took;
    };
    const std::vector<std::string> floorWords{"sh", "-c", "cd '" + scratch + "/floor' && " + floorBuild, "floor"},
        runWords{"make", "-C", runTree, "run"};

    // Each way once before the rounds: each is then where a person is who
    // has run it before (set up, configured, built once).
    std::fprintf(stderr, "edits: setting up each way once (make watch-web's the first time: minutes)\n");
    started(floorWords, kSketchColour, Clock::now());
    started(runWords, kSketchColour, Clock::now());
    xh::Process watching(command(display, {"setsid", "make", "-C", watchTree, "watch"}));
    const auto watchSaid = [&] { return "; make watch said:\n" + watching.out() + watching.err(); };
    waitShowing(dpy, kSketchColour, watchSaid);
    std::unique_ptr<xh::Process> webWatching;
    std::unique_ptr<WebDriver> driver;
    if (web) {
        webWatching =
            std::make_unique<xh::Process>(command(display, {"setsid", "make", "-C", webTree, "watch-web", "PORT=0"}));
        std::smatch url;
        const std::regex at("watch-web: serving .* at (http://[^ ;]+)");
        std::string said;
        // Until it serves, or ends: a set-up or configure that fails ends it.
        const auto serving = [&] { return std::regex_search(said = webWatching->out(), url, at); };
        if (!xh::waitFor([&] { return serving() || !webWatching->running(); }, 900s, 50ms) || !serving())
            fail("make watch-web served no page; it said:\n" + said + webWatching->err());
        driver = std::make_unique<WebDriver>(url[1].str(), webTree + "/main.cpp");
    }

    std::vector<Way> ways{{"floor: c++ -O2, then run", 0, {}}, {"make run", 1.5, {}}, {"make watch", 1.2, {}}};
    if (web) ways.push_back({"make watch-web", 4.0, {}});
    std::fprintf(stderr, "edits: Xvfb on %s; %d rounds of %zu ways, each a save of a new colour\n", display.c_str(),
                 rounds, ways.size());
    std::ofstream csv(fs::absolute(out).string() + "/edits.csv");
    csv << "way,round,save_to_pixels_ms\n";
    Rgb webNow = kSketchColour;
    for (int round = 1; round <= rounds; ++round) {
        const Rgb c = kColours[round % 2];
        for (size_t i = 0; i < ways.size(); ++i) {
            double took = 0;
            const auto saved = Clock::now();
            switch (i) {
            case 0:
                floor.change(c);
                took = started(floorWords, c, saved);
                break;
            case 1:
                run.change(c);
                took = started(runWords, c, saved);
                break;
            case 2:
                watch.change(c);
                waitShowing(dpy, c, watchSaid);
                took = ms(Clock::now() - saved);
                break;
            default:
                took = driver->change(run.literal(webNow), run.literal(c));
                webNow = c;
            }
            ways[i].ms.push_back(took);
            csv << ways[i].name << ',' << round << ',' << took << '\n' << std::flush;
            std::fprintf(stderr, "edits: round %d/%d %-26s %7.0f ms\n", round, rounds, ways[i].name, took);
        }
    }
    driver.reset();
    if (webWatching) interrupt(*webWatching);
    interrupt(watching);

    const double floorMs = bench::median(ways[0].ms);
    std::printf("\n%-28s  %-22s  %-9s  %s\n", "save to new pixels (ms)", "median (min-max)", "x floor", "target");
    for (const auto& way : ways) {
        const auto [lo, hi] = std::minmax_element(way.ms.begin(), way.ms.end());
        const double m = bench::median(way.ms), ratio = m / floorMs;
        char cell[64], target[64] = "";
        std::snprintf(cell, sizeof cell, "%.0f (%.0f-%.0f)", m, *lo, *hi);
        if (way.bound > 0)
            std::snprintf(target, sizeof target, "<= %.1f x floor: %s", way.bound,
                          ratio <= way.bound ? "met" : "NOT MET");
        std::printf("%-28s  %-22s  %-9.2f  %s\n", way.name, cell, ratio, target);
    }
    std::fprintf(stderr, "edits: wrote %s/edits.csv\n", fs::absolute(out).string().c_str());
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "edits: error: %s\n", e.what());
    return 1;
}
