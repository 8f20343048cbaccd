// make bench: the sketch, the bare GLFW + OpenGL floor and the SDL2 peer, run
// in turn (A B C A B C ...) in one private Xvfb, each measured the same way
// from outside, as a user's X server sees it.
//
//   bench [--rounds N] [--seconds S] [--idle S] [--out DIR] [name=program ...]
//
// The programs are sketch, floor and sdl2 unless named on the command line;
// ratios are to the one named floor, and the targets are checked for the one
// named sketch. Extra names (a sketch built another way, say) are measured
// alongside, which is how a build setting is compared with the one in use.
#include <X11/Xutil.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "xharness.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

extern char** environ;

namespace {

struct Settings {
    int rounds = 7;
    double seconds = 2.0;  // frames counted over this long
    double idle = 2.0;     // CPU watched over this long while minimised
    std::string out = "build/bench";
    std::vector<std::pair<std::string, std::string>> programs;
};

// One run of one program.
struct Run {
    double fps = 0, cpuUsPerFrame = 0, firstFrameMs = 0, closeMs = 0;
    double framesAfterClose = 0, peakMiB = 0, idleTicks = 0, sizeKiB = 0;
};

struct Metric {
    const char* key;    // CSV column
    const char* label;  // table row
    double Run::*field;
    int decimals;
};

const Metric kMetrics[] = {
    {"fps", "frames/s", &Run::fps, 0},
    {"cpu_us_per_frame", "CPU time/frame (us)", &Run::cpuUsPerFrame, 1},
    {"first_frame_ms", "exec to first frame (ms)", &Run::firstFrameMs, 1},
    {"close_ms", "close request to exit (ms)", &Run::closeMs, 2},
    {"frames_after_close", "frames after close request", &Run::framesAfterClose, 0},
    {"peak_rss_mib", "peak resident memory (MiB)", &Run::peakMiB, 1},
    {"minimised_ticks", "CPU ticks, minimised", &Run::idleTicks, 0},
    {"binary_kib", "binary size, stripped (KiB)", &Run::sizeKiB, 0},
};

constexpr std::chrono::milliseconds kSlice{250};  // frames and CPU time are counted in slices this long
constexpr unsigned long kSquare = 0xBE2137;       // (190, 33, 55) on the bench's 24-bit screen

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void sleepFor(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// The pixel at the square's middle, as the server holds it; none while the window is not viewable.
std::optional<unsigned long> middle(Display* dpy, Window w)
{
    if (!xh::viewable(dpy, w)) return std::nullopt;
    XImage* img = XGetImage(dpy, w, 125, 125, 1, 1, AllPlanes, ZPixmap);
    if (!img) return std::nullopt;
    const unsigned long p = XGetPixel(img, 0, 0);
    XDestroyImage(img);
    return p;
}

// The viewable window titled "Vantorel" right now, without waiting; 0 if none.
Window titled(Display* dpy) { return xh::findWindow(dpy, "Vantorel", xh::Duration::zero()); }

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

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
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

Run measure(xh::Server& server, const std::string& path, const Settings& cfg, const std::vector<std::string>& env)
{
    Display* dpy = server.dpy();
    Run run;
    xh::Process::Options options;
    options.program = path;
    options.display = server.display();
    options.env = env;
    xh::Process child(options);
    const auto said = [&] { return "; it said:\n" + child.out() + child.err(); };

    // Exec to the first frame with the square: the window's pixels, polled every millisecond.
    Window w = 0;
    const auto deadline = Clock::now() + xh::kStartTimeout;
    for (;;) {
        if (!w) w = titled(dpy);
        const auto pixel = w ? middle(dpy, w) : std::nullopt;
        if (pixel == kSquare) break;
        if (!pixel) w = 0;  // not yet viewable, or gone: look again
        if (!child.running()) fail(path + " exited before showing the square" + said());
        if (Clock::now() > deadline) fail(path + " showed no square within 30 s" + said());
        std::this_thread::sleep_for(1ms);
    }
    run.firstFrameMs = ms(Clock::now() - child.started());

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
    run.fps = median(fps);
    run.cpuUsPerFrame = median(cpu);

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
    run.idleTicks = static_cast<double>(child.cpuTicks() - i0);
    xh::restore(dpy, w);
    if (!frames.waitFor(20)) fail(path + " never drew again after being restored" + said());

    // The close control, then the moment the process is gone.
    presented(dpy, frames);
    const auto asked = Clock::now();
    xh::requestClose(dpy, w);
    const int sent = frames.seen();
    const auto status = child.waitExit();
    if (!status) fail(path + " did not exit within 30 s of the close request" + said());
    if (*status != 0) fail(path + " exited with status " + std::to_string(*status) + said());
    run.closeMs = ms(child.exited() - asked);
    // Repaints the server made after it delivered the request.
    run.framesAfterClose = presented(dpy, frames) - sent;
    run.peakMiB = static_cast<double>(child.peakRssKiB()) / 1024.0;
    // The server drops a client's window only when it notices the closed connection;
    // the next program must not find this one.
    if (!xh::waitFor([&] { return titled(dpy) == 0; }, xh::kExitTimeout)) fail(path + "'s window outlived it by 30 s");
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
        else if (const auto eq = a.find('='); eq != std::string::npos && eq > 0)
            cfg.programs.emplace_back(a.substr(0, eq), fs::absolute(a.substr(eq + 1)).string());
        else
            fail("unknown argument " + a +
                 "; usage: bench [--rounds N] [--seconds S] [--idle S] [--out DIR] [name=program ...]");
    }
    if (cfg.rounds < 1 || cfg.seconds <= 0 || cfg.idle <= 0) fail("rounds and seconds must be positive");
    if (cfg.programs.empty()) cfg.programs = {{"sketch", VANTOREL_PATH}, {"floor", FLOOR_PATH}, {"sdl2", SDL2_PATH}};
    return cfg;
}

}  // namespace

int main(int argc, char** argv)
try {
    const Settings cfg = parse(argc, argv);
    fs::create_directories(cfg.out);
    const std::string out = fs::absolute(cfg.out).string();
    std::vector<std::string> names;
    for (const auto& [name, path] : cfg.programs) {
        mustExist(name, path);
        names.push_back(name);
    }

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
    const char* threads = std::getenv("LP_NUM_THREADS");
    if (!threads) env.emplace_back("LP_NUM_THREADS=0");

    xh::Server server("640x640x24");
    std::map<std::string, double> size;
    std::fprintf(stderr, "bench: %s, %ld cores; llvmpipe with LP_NUM_THREADS=%s\n", cpuModel().c_str(),
                 sysconf(_SC_NPROCESSORS_ONLN), threads ? threads : "0");
    std::fprintf(stderr, "bench: Xvfb on %s; %d rounds of %zu programs, %.1f s of frames and %.1f s minimised each\n",
                 server.display().c_str(), cfg.rounds, names.size(), cfg.seconds, cfg.idle);
    for (const auto& [name, path] : cfg.programs) {
        size[name] = strippedKiB(path, out);
        std::fprintf(stderr, "bench: warming up %s (%s)\n", name.c_str(), path.c_str());
        Settings quick = cfg;
        quick.seconds = quick.idle = 0.1;
        measure(server, path, quick, env);
    }

    std::map<std::string, std::vector<Run>> runs;
    for (int round = 1; round <= cfg.rounds; ++round)
        for (const auto& [name, path] : cfg.programs) {
            Run r = measure(server, path, cfg, env);
            r.sizeKiB = size[name];
            runs[name].push_back(r);
            std::fprintf(stderr,
                         "bench: round %d/%d %-8s %6.0f frames/s, %6.1f us CPU/frame, first frame %6.1f ms, "
                         "exit %5.2f ms, peak %5.1f MiB, %2.0f ticks minimised\n",
                         round, cfg.rounds, name.c_str(), r.fps, r.cpuUsPerFrame, r.firstFrameMs, r.closeMs, r.peakMiB,
                         r.idleTicks);
        }

    // Every run, then the medians and spread, as CSV.
    std::ofstream raw(out + "/runs.csv");
    raw << "program,round";
    for (const auto& m : kMetrics) raw << ',' << m.key;
    raw << '\n';
    for (const auto& name : names)
        for (size_t i = 0; i < runs[name].size(); ++i) {
            raw << name << ',' << i + 1;
            for (const auto& m : kMetrics) raw << ',' << runs[name][i].*m.field;
            raw << '\n';
        }

    const bool hasFloor = runs.count("floor") > 0;
    std::map<std::string, std::map<std::string, Summary>> sum;  // metric, program
    for (const auto& m : kMetrics)
        for (const auto& name : names) {
            std::vector<double> v;
            for (const auto& r : runs[name]) v.push_back(r.*m.field);
            sum[m.key][name] = summarise(v);
        }
    auto ratio = [&](const char* key, const std::string& name) {
        const double floor = hasFloor ? sum[key]["floor"].median : 0;
        return floor > 0 ? sum[key][name].median / floor : NAN;
    };

    std::ofstream csv(out + "/summary.csv");
    csv << "metric,program,median,min,max,ratio_to_floor\n";
    std::ofstream chart(out + "/ratios.dat");
    chart << "metric";
    for (const auto& name : names) chart << '\t' << name;
    chart << '\n';
    for (const auto& m : kMetrics) {
        for (const auto& name : names) {
            const Summary& s = sum[m.key][name];
            csv << m.key << ',' << name << ',' << s.median << ',' << s.min << ',' << s.max << ',' << ratio(m.key, name)
                << '\n';
        }
        if (!std::isnan(ratio(m.key, names.front()))) {
            chart << '"' << m.label << '"';
            for (const auto& name : names) chart << '\t' << ratio(m.key, name);
            chart << '\n';
        }
    }
    chart.close();

    // The table: median (min-max) and the ratio to the floor.
    std::printf("\n%-28s", "median (min-max), x floor");
    for (const auto& name : names) std::printf("  %-26s", name.c_str());
    std::printf("\n");
    for (const auto& m : kMetrics) {
        std::printf("%-28s", m.label);
        for (const auto& name : names) {
            const Summary& s = sum[m.key][name];
            std::string cell = fixed(s.median, m.decimals);
            if (s.min != s.max) cell += " (" + fixed(s.min, m.decimals) + "-" + fixed(s.max, m.decimals) + ")";
            const double r = ratio(m.key, name);
            if (!std::isnan(r)) cell += " " + fixed(r, 2) + "x";
            std::printf("  %-26s", cell.c_str());
        }
        std::printf("\n");
    }

    // The targets, for the sketch.
    if (runs.count("sketch") && hasFloor) {
        auto med = [&](const char* key, const char* name) { return sum[key][name].median; };
        const bool peer = runs.count("sdl2") > 0;
        struct Target {
            std::string what, value;
            bool met;
        };
        std::vector<Target> targets;
        targets.push_back({"frames/s >= 0.97 x floor", fixed(ratio("fps", "sketch"), 3) + " x floor",
                           ratio("fps", "sketch") >= 0.97});
        if (peer)
            targets.push_back({"frames/s >= SDL2's", fixed(med("fps", "sketch") / med("fps", "sdl2"), 3) + " x SDL2",
                               med("fps", "sketch") >= med("fps", "sdl2")});
        targets.push_back({"first frame <= 1.05 x floor", fixed(ratio("first_frame_ms", "sketch"), 3) + " x floor",
                           ratio("first_frame_ms", "sketch") <= 1.05});
        if (peer)
            targets.push_back({"first frame no later than SDL2's",
                               fixed(med("first_frame_ms", "sketch") / med("first_frame_ms", "sdl2"), 3) + " x SDL2",
                               med("first_frame_ms", "sketch") <= med("first_frame_ms", "sdl2")});
        targets.push_back({"peak memory <= 1.05 x floor", fixed(ratio("peak_rss_mib", "sketch"), 3) + " x floor",
                           ratio("peak_rss_mib", "sketch") <= 1.05});
        const Summary idle = sum["minimised_ticks"]["sketch"];
        targets.push_back({"no CPU tick over " + fixed(cfg.idle, 1) + " s minimised, every round",
                           fixed(idle.max, 0) + " ticks at most", idle.max == 0});
        const Summary after = sum["frames_after_close"]["sketch"];
        targets.push_back(
            {"exit within one frame of the close request",
             "at most " + fixed(after.max, 0) + " frame, then exit in " + fixed(med("close_ms", "sketch"), 2) + " ms",
             after.max <= 1});
        std::printf("\n%-46s  %-44s  %s\n", "target (sketch)", "measured (medians)", "met");
        for (const auto& t : targets)
            std::printf("%-46s  %-44s  %s\n", t.what.c_str(), t.value.c_str(), t.met ? "yes" : "NO");
    }

    // The chart, by gnuplot, from the ratios.
    if (!tool({"gnuplot", "-e", "data='" + out + "/ratios.dat'; png='" + out + "/bench.png'", BENCH_DIR "/chart.gp"}))
        std::fprintf(stderr, "bench: gnuplot could not draw the chart (is gnuplot-nox installed? run ./deps.sh)\n");
    std::fprintf(stderr, "bench: wrote %s/runs.csv, summary.csv and bench.png\n", out.c_str());
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "bench: error: %s\n", e.what());
    return 1;
}
