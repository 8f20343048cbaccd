// make bench: the sketch, the bare GLFW + OpenGL floor and the SDL2 peer, run
// in turn (A B C A B C ...) in one private Xvfb, each measured the same way
// from outside, as a user's X server sees it.
//
//   bench [--rounds N] [--seconds S] [--idle S] [--out DIR] [--yours PROGRAM] [name=program ...]
//
// The sketch is the bench's own (tests/machinery/sketch.cpp), so that the
// comparison holds whatever main.cpp becomes. --yours then measures
// main.cpp's program the same way, found by the title and the picture you
// approved (tests/approved/), and prints its figures without a comparison.
// The programs are sketch, floor and sdl2 unless named on the command line;
// ratios are to the one named floor, and the targets are checked for the one
// named sketch. Extra names (a sketch built another way, say) are measured
// alongside, which is how a build setting is compared with the one in use.
#include <X11/Xutil.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "approved.h"
#include "measure.h"
#include "xharness.h"

namespace fs = std::filesystem;
using bench::Clock;
using bench::median;
using bench::ms;
using namespace std::chrono_literals;

extern char** environ;

namespace {

struct Settings {
    int rounds = 7;
    double seconds = 2.0;  // frames counted over this long
    double idle = 2.0;     // CPU watched over this long while minimised
    std::string out = "build/bench";
    std::vector<std::pair<std::string, std::string>> programs;
    std::string yours;  // main.cpp's program, measured after the comparison and compared with nothing
};

// What is measured of each run; a name that is not here does not compile.
enum class M : std::uint8_t {
    Fps,
    CpuUsPerFrame,
    FirstFrameMs,
    CloseMs,
    FramesAfterClose,
    PeakMiB,
    IdleTicks,
    SizeKiB,
    Count
};
constexpr size_t kMetricCount = static_cast<size_t>(M::Count);

// One run of one program: a figure for each metric.
struct Run {
    std::array<double, kMetricCount> v{};
    double& operator[](M m) { return v[static_cast<size_t>(m)]; }
    double operator[](M m) const { return v[static_cast<size_t>(m)]; }
};

struct Metric {
    M id;
    const char* key;    // CSV column
    const char* label;  // table row
    int decimals;
};

const Metric kMetrics[] = {
    {M::Fps, "fps", "frames/s", 0},
    {M::CpuUsPerFrame, "cpu_us_per_frame", "CPU time/frame (us)", 1},
    {M::FirstFrameMs, "first_frame_ms", "exec to first frame (ms)", 1},
    {M::CloseMs, "close_ms", "close request to exit (ms)", 2},
    {M::FramesAfterClose, "frames_after_close", "frames after close request", 0},
    {M::PeakMiB, "peak_rss_mib", "peak resident memory (MiB)", 1},
    {M::IdleTicks, "minimised_ticks", "CPU ticks, minimised", 0},
    {M::SizeKiB, "binary_kib", "binary size, stripped (KiB)", 0},
};
static_assert(std::size(kMetrics) == kMetricCount, "a metric without its row");

const Metric& metric(M m) { return kMetrics[static_cast<size_t>(m)]; }

// The sketch's targets, one row each: the row is both what is printed and what is checked.
enum class Of : std::uint8_t { Median, Max };  // which figure over the rounds
struct Target {
    M metric;
    Of of;
    const char* against;  // a program, as a ratio of its median; nullptr: an absolute bound
    bool atMost;          // <= bound, or else >= bound
    double bound;
};

const Target kTargets[] = {
    {M::Fps, Of::Median, "floor", false, 0.97},         {M::Fps, Of::Median, "sdl2", false, 1.0},
    {M::FirstFrameMs, Of::Median, "floor", true, 1.05}, {M::FirstFrameMs, Of::Median, "sdl2", true, 1.0},
    {M::PeakMiB, Of::Median, "floor", true, 1.05},      {M::IdleTicks, Of::Max, nullptr, true, 0},
    {M::FramesAfterClose, Of::Max, nullptr, true, 1},
};

constexpr std::chrono::milliseconds kSlice{250};  // frames and CPU time are counted in slices this long
constexpr unsigned long kSquare = kSketch.rgb();  // on the bench's 24-bit screen

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

void sleepFor(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// How a program's window is found, and its first frame told: the sketch's
// by the square's middle; your program's (main.cpp's) by a pixel of the
// picture you approved where it is not the black raylib clears to, or with
// no such picture by its third repaint.
struct Look {
    std::string title = kSketch.title;
    int x = kSketch.middleX(), y = kSketch.middleY();
    std::optional<unsigned long> colour = kSquare;  // none: the third repaint
    bool yours = false;                             // measured, not held to the sketch's ending
};

Look yourLook()
{
    Look look;
    look.title = kApproved.title;
    look.colour.reset();
    look.yours = true;
    const auto picture =
        kApproved.firstFrame.empty() ? std::nullopt : xh::Image::loadPng(kApproved.path(kApproved.firstFrame));
    if (!picture) return look;
    for (int y = 0; y < picture->height && !look.colour; ++y)
        for (int x = 0; x < picture->width && !look.colour; ++x)
            if (picture->at(x, y) != 0) look.x = x, look.y = y, look.colour = picture->at(x, y);
    return look;
}

// The viewable window with the title right now, without waiting; 0 if none.
Window titled(Display* dpy, const Look& look = {}) { return xh::findWindow(dpy, look.title, xh::Duration::zero()); }

// CPU time of every thread of the process so far, in nanoseconds (the
// scheduler's own count: clock ticks are too coarse for a quarter second).
double cpuNs(pid_t pid)
{
    double total = 0;
    std::error_code gone;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", gone)) {
        std::ifstream in(task.path() / "schedstat");
        double ns = 0;
        if (in >> ns) total += ns;
    }
    return total;
}

// Frames presented so far, once the server has sent every event it owes the bench.
int presented(Display* dpy, xh::Repaints& frames)
{
    XSync(dpy, False);
    return frames.seen();
}

// Runs a tool found on PATH; true when it exits with status 0.
bool tool(std::vector<std::string> words)
{
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int status = 0;
    return posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 &&
           waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double strippedKiB(const std::string& path, const std::string& scratch)
{
    const std::string copy = scratch + "/stripped";
    if (!tool({"strip", "-o", copy, path})) {
        std::fprintf(stderr, "bench: strip could not read %s; its size is counted as it stands\n", path.c_str());
        return static_cast<double>(fs::file_size(path)) / 1024.0;
    }
    const double size = static_cast<double>(fs::file_size(copy)) / 1024.0;
    fs::remove(copy);
    return size;
}

Run measure(xh::Server& server, const std::string& path, const Settings& cfg, const std::vector<std::string>& env,
            const Look& look = {})
{
    Display* dpy = server.dpy();
    Run run;
    xh::Process::Options options;
    options.program = path;
    options.display = server.display();
    options.env = env;
    xh::Process child(options);
    const auto said = [&] { return "; it said:\n" + child.out() + child.err(); };

    // Exec to the first frame: the window's pixels, polled every millisecond.
    Window w = 0;
    std::unique_ptr<xh::Repaints> first;
    const auto deadline = Clock::now() + xh::kStartTimeout;
    for (;;) {
        if (!w) w = titled(dpy, look);
        if (w && !look.colour && !first) first = std::make_unique<xh::Repaints>(dpy, w);
        const auto pixel = w ? xh::pixelAt(dpy, w, look.x, look.y) : std::nullopt;
        if (look.colour ? pixel == look.colour : first && first->seen() >= 3) break;
        if (!pixel) w = 0, first.reset();  // not yet viewable, or gone: look again
        if (!child.running()) fail(path + " exited before showing its first frame" + said());
        if (Clock::now() > deadline) fail(path + " showed no first frame within 30 s" + said());
        std::this_thread::sleep_for(1ms);
    }
    first.reset();
    run[M::FirstFrameMs] = ms(Clock::now() - child.started());

    // Unpaced frames: every repaint of the window, and the process's CPU time
    // over the same span, in quarter-second slices. The run's figure is its
    // median slice, so a burst of other work on the machine moves it little.
    xh::Repaints frames(dpy, w);
    if (!frames.waitFor(20)) fail(path + " stopped presenting frames" + said());
    std::vector<double> fps, cpu;
    const auto end = Clock::now() + std::chrono::duration<double>(cfg.seconds);
    int f0 = presented(dpy, frames);
    double c0 = cpuNs(child.pid());
    auto t0 = Clock::now();
    while (Clock::now() < end) {
        // Read the events as they come, so they never pile up in the server.
        for (const auto slice = t0 + kSlice; Clock::now() < slice && Clock::now() < end;) {
            std::this_thread::sleep_for(10ms);
            frames.seen();
        }
        const int f1 = presented(dpy, frames);
        const double c1 = cpuNs(child.pid());
        const auto t1 = Clock::now();
        if (f1 > f0) {
            fps.push_back((f1 - f0) / (ms(t1 - t0) / 1000.0));
            cpu.push_back((c1 - c0) / 1000.0 / (f1 - f0));
        }
        f0 = f1;
        c0 = c1;
        t0 = t1;
    }
    if (fps.empty()) fail(path + " presented no frame in " + std::to_string(cfg.seconds) + " s");
    run[M::Fps] = median(fps);
    run[M::CpuUsPerFrame] = median(cpu);

    // Minimised: once the CPU clock has stood still for 100 ms (or 2 s have gone), count its ticks.
    xh::minimise(dpy, w);
    long last = child.cpuTicks();
    auto still = Clock::now();
    const std::chrono::milliseconds quiet{100}, longest{2000};
    for (const auto give = Clock::now() + longest; Clock::now() - still < quiet && Clock::now() < give;) {
        std::this_thread::sleep_for(1ms);
        if (const long now = child.cpuTicks(); now != last) {
            last = now;
            still = Clock::now();
        }
    }
    const long i0 = child.cpuTicks();
    sleepFor(cfg.idle);
    run[M::IdleTicks] = static_cast<double>(child.cpuTicks() - i0);
    xh::restore(dpy, w);
    if (!frames.waitFor(20)) fail(path + " never drew again after being restored" + said());

    // The close control, then the moment the process is gone.
    presented(dpy, frames);
    const auto asked = Clock::now();
    xh::requestClose(dpy, w);
    const int sent = frames.seen();
    const auto status = child.waitExit();
    if (!status) fail(path + " did not exit within 30 s of the close request" + said());
    if (*status != 0 && !look.yours) fail(path + " exited with status " + std::to_string(*status) + said());
    run[M::CloseMs] = ms(child.exited() - asked);
    // Repaints the server made after it delivered the request.
    run[M::FramesAfterClose] = presented(dpy, frames) - sent;
    run[M::PeakMiB] = static_cast<double>(child.peakRssKiB()) / 1024.0;
    // The server drops a client's window only when it notices the closed connection;
    // the next program must not find this one.
    if (!xh::waitFor([&] { return titled(dpy, look) == 0; }, xh::kExitTimeout))
        fail(path + "'s window outlived it by 30 s");
    return run;
}

std::string cpuModel()
{
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
    return "unknown CPU";
}

struct Summary {
    double median = 0, min = 0, max = 0;
};

Summary summarise(const std::vector<double>& v)
{
    return {median(v), *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end())};
}

std::string fixed(double v, int decimals)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

void mustExist(const std::string& name, const std::string& path)
{
    if (!fs::exists(path)) fail(name + ": no program at " + path + "; build it first (make bench builds them)");
}

Settings parse(int argc, char** argv)
{
    Settings cfg;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) fail(a + " needs a value");
            return argv[++i];
        };
        if (a == "--rounds")
            cfg.rounds = std::stoi(value());
        else if (a == "--seconds")
            cfg.seconds = std::stod(value());
        else if (a == "--idle")
            cfg.idle = std::stod(value());
        else if (a == "--out")
            cfg.out = value();
        else if (a == "--yours")
            cfg.yours = fs::absolute(value()).string();
        else if (const auto eq = a.find('='); eq != std::string::npos && eq > 0)
            cfg.programs.emplace_back(a.substr(0, eq), fs::absolute(a.substr(eq + 1)).string());
        else
            fail("unknown argument " + a +
                 "; usage: bench [--rounds N] [--seconds S] [--idle S] [--out DIR] [--yours PROGRAM] [name=program "
                 "...]");
    }
    if (cfg.rounds < 1 || cfg.seconds <= 0 || cfg.idle <= 0) fail("rounds and seconds must be positive");
    if (cfg.programs.empty()) {
        cfg.programs = {{"sketch", VANTOREL_PATH}, {"floor", FLOOR_PATH}, {"sdl2", SDL2_PATH}};
        // The sketch recording its session, as make watch's build does: what the record costs a frame.
        if (*RECORDING_PATH) cfg.programs.emplace_back("recording", RECORDING_PATH);
    }
    return cfg;
}

// Every program's runs, in the order the programs were named.
struct Results {
    std::vector<std::string> names;
    std::map<std::string, std::vector<Run>> runs;
    std::map<std::string, std::array<Summary, kMetricCount>> sum;  // program, metric

    const Summary& of(const std::string& name, M m) const { return sum.at(name)[static_cast<size_t>(m)]; }
    bool has(const std::string& name) const { return runs.count(name) > 0; }
    // The median as a ratio of another program's; NaN without that program.
    double ratio(const std::string& name, M m, const std::string& to) const
    {
        return has(to) && of(to, m).median > 0 ? of(name, m).median / of(to, m).median : NAN;
    }
};

// The environment every program runs in, the same for all of them.
std::vector<std::string> environment(const std::string& out)
{
    // A shader cache of the bench's own, warmed by one unmeasured run of each
    // program: every measured start then finds its shaders compiled, as a
    // user's second start does, whatever this machine's own cache holds.
    const std::string cache = out + "/mesa-shader-cache";
    fs::remove_all(cache);
    std::vector<std::string> env{"MESA_SHADER_CACHE_DIR=" + cache};
    // llvmpipe rasterises on the drawing thread unless told otherwise. With a
    // thread per core, most of every frame is those threads handing over to
    // each other, which buries what the programs themselves cost and swings
    // with whatever else the machine runs.
    if (!std::getenv("LP_NUM_THREADS")) env.emplace_back("LP_NUM_THREADS=0");
    // The session's record, which only the sketch built as make watch builds it writes.
    env.emplace_back("VANTOREL_SESSION=" + out + "/session");
    return env;
}

// The rounds: each program in turn, after one unmeasured warm-up run each.
// Every run is written to runs.csv as soon as it is measured.
Results measureAll(const Settings& cfg, const std::string& out)
{
    const auto env = environment(out);
    xh::Server server("640x640x24");
    const char* threads = std::getenv("LP_NUM_THREADS");
    std::fprintf(stderr, "bench: %s, %ld cores; llvmpipe with LP_NUM_THREADS=%s\n", cpuModel().c_str(),
                 sysconf(_SC_NPROCESSORS_ONLN), threads ? threads : "0");
    std::fprintf(stderr, "bench: Xvfb on %s; %d rounds of %zu programs, %.1f s of frames and %.1f s minimised each\n",
                 server.display().c_str(), cfg.rounds, cfg.programs.size(), cfg.seconds, cfg.idle);
    Results res;
    std::map<std::string, double> size;
    for (const auto& [name, path] : cfg.programs) {
        mustExist(name, path);
        res.names.push_back(name);
        size[name] = strippedKiB(path, out);
        std::fprintf(stderr, "bench: warming up %s (%s)\n", name.c_str(), path.c_str());
        Settings quick = cfg;
        quick.seconds = quick.idle = 0.1;
        measure(server, path, quick, env);
    }
    std::ofstream csv(out + "/runs.csv");
    csv << "program,round";
    for (const auto& m : kMetrics) csv << ',' << m.key;
    csv << '\n';
    for (int round = 1; round <= cfg.rounds; ++round)
        for (const auto& [name, path] : cfg.programs) {
            Run r = measure(server, path, cfg, env);
            r[M::SizeKiB] = size[name];
            res.runs[name].push_back(r);
            csv << name << ',' << round;
            for (const auto& m : kMetrics) csv << ',' << r[m.id];
            csv << '\n' << std::flush;  // a failure in a later round keeps this one
            std::fprintf(stderr,
                         "bench: round %d/%d %-8s %6.0f frames/s, %6.1f us CPU/frame, first frame %6.1f ms, "
                         "exit %5.2f ms, peak %5.1f MiB, %2.0f ticks minimised\n",
                         round, cfg.rounds, name.c_str(), r[M::Fps], r[M::CpuUsPerFrame], r[M::FirstFrameMs],
                         r[M::CloseMs], r[M::PeakMiB], r[M::IdleTicks]);
        }
    for (const auto& name : res.names)
        for (const auto& m : kMetrics) {
            std::vector<double> v;
            for (const auto& r : res.runs[name]) v.push_back(r[m.id]);
            res.sum[name][static_cast<size_t>(m.id)] = summarise(v);
        }
    return res;
}

// summary.csv, and ratios.dat for the chart.
void writeSummary(const Results& res, const std::string& out)
{
    std::ofstream csv(out + "/summary.csv");
    csv << "metric,program,median,min,max,ratio_to_floor\n";
    std::ofstream chart(out + "/ratios.dat");
    chart << "metric";
    for (const auto& name : res.names) chart << '\t' << name;
    chart << '\n';
    for (const auto& m : kMetrics) {
        for (const auto& name : res.names) {
            const Summary& s = res.of(name, m.id);
            csv << m.key << ',' << name << ',' << s.median << ',' << s.min << ',' << s.max << ','
                << res.ratio(name, m.id, "floor") << '\n';
        }
        if (std::isnan(res.ratio(res.names.front(), m.id, "floor"))) continue;
        chart << '"' << m.label << '"';
        for (const auto& name : res.names) chart << '\t' << res.ratio(name, m.id, "floor");
        chart << '\n';
    }
}

// The table: median (min-max) and the ratio to the floor.
void printTable(const Results& res)
{
    std::printf("\n%-28s", "median (min-max), x floor");
    for (const auto& name : res.names) std::printf("  %-26s", name.c_str());
    std::printf("\n");
    for (const auto& m : kMetrics) {
        std::printf("%-28s", m.label);
        for (const auto& name : res.names) {
            const Summary& s = res.of(name, m.id);
            std::string cell = fixed(s.median, m.decimals);
            if (s.min != s.max) cell += " (" + fixed(s.min, m.decimals) + "-" + fixed(s.max, m.decimals) + ")";
            if (const double r = res.ratio(name, m.id, "floor"); !std::isnan(r)) cell += " " + fixed(r, 2) + "x";
            std::printf("  %-26s", cell.c_str());
        }
        std::printf("\n");
    }
}

// Each target of the sketch's whose programs were measured: its row, the figure, met or not.
void printTargets(const Results& res)
{
    if (!res.has("sketch")) return;
    std::printf("\n%-48s  %-24s  %s\n", "target (sketch)", "measured", "met");
    for (const auto& t : kTargets) {
        if (t.against && !res.has(t.against)) continue;
        const Summary& s = res.of("sketch", t.metric);
        const double value =
            t.against ? res.ratio("sketch", t.metric, t.against) : (t.of == Of::Max ? s.max : s.median);
        const bool met = t.atMost ? value <= t.bound : value >= t.bound;
        const std::string what = std::string(metric(t.metric).label) + (t.atMost ? " <= " : " >= ") +
                                 (t.against ? fixed(t.bound, 2) + " x " + t.against : fixed(t.bound, 0)) +
                                 (t.of == Of::Max ? ", every round" : "");
        const std::string measured = t.against ? fixed(value, 3) + " x " + t.against : fixed(value, 0) + " at most";
        std::printf("%-48s  %-24s  %s\n", what.c_str(), measured.c_str(), met ? "yes" : "NO");
    }
}

// Your program's figures, measured as the others were, and compared with nothing.
void measureYours(const Settings& cfg, const std::string& out)
{
    if (cfg.yours.empty()) return;
    mustExist("yours", cfg.yours);
    if (!kApproved.error.empty()) {
        std::printf("\nyour program (main.cpp): not measured, since %s\n", kApproved.error.c_str());
        return;
    }
    const auto env = environment(out + "/yours");
    // A screen that holds the window whole, as the bench's holds the sketch's.
    xh::Server server(std::to_string(std::max(640, kApproved.width() + 140)) + "x" +
                      std::to_string(std::max(640, kApproved.height() + 140)) + "x24");
    const Look look = yourLook();
    std::fprintf(stderr, "bench: your program (%s), %d rounds\n", cfg.yours.c_str(), cfg.rounds);
    Settings quick = cfg;
    quick.seconds = quick.idle = 0.1;
    measure(server, cfg.yours, quick, env, look);
    std::vector<Run> runs;
    for (int round = 1; round <= cfg.rounds; ++round) runs.push_back(measure(server, cfg.yours, cfg, env, look));
    std::printf("\n%-28s  %s\n", "your program (main.cpp)", "median (min-max), compared with nothing");
    for (const M m : {M::Fps, M::FirstFrameMs, M::PeakMiB}) {
        std::vector<double> v;
        v.reserve(runs.size());
        for (const auto& r : runs) v.push_back(r[m]);
        const Summary s = summarise(v);
        std::printf("%-28s  %s (%s-%s)\n", metric(m).label, fixed(s.median, metric(m).decimals).c_str(),
                    fixed(s.min, metric(m).decimals).c_str(), fixed(s.max, metric(m).decimals).c_str());
    }
    std::printf("%-28s  %s\n", metric(M::SizeKiB).label, fixed(strippedKiB(cfg.yours, out), 0).c_str());
}

void drawChart(const std::string& out)
{
    if (!tool({"gnuplot", "-e", "data='" + out + "/ratios.dat'; png='" + out + "/bench.png'", BENCH_DIR "/chart.gp"}))
        std::fprintf(stderr, "bench: gnuplot could not draw the chart (is gnuplot-nox installed? run make bench)\n");
}

}  // namespace

int main(int argc, char** argv)
try {
    const Settings cfg = parse(argc, argv);
    fs::create_directories(cfg.out);
    const std::string out = fs::absolute(cfg.out).string();
    const Results res = measureAll(cfg, out);
    writeSummary(res, out);
    printTable(res);
    printTargets(res);
    drawChart(out);
    measureYours(cfg, out);
    std::fprintf(stderr, "bench: wrote %s/runs.csv, summary.csv and bench.png\n", out.c_str());
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "bench: error: %s\n", e.what());
    return 1;
}
