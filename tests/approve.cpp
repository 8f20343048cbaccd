// make approve: runs the program as the tests do, in private X servers, and
// records what it saw in tests/approved/: program.json, and pictures of its
// first frames (of frames 60 and 260 of the tests' own clock, where the
// program is built on it too). Every run is made twice, and each picture taken twice; what
// differs (a picture of an animation, a figure on the clock) is left out of
// the record, with the reason, so that the record never fails the next run. It prints
// the record, and what changed since the last one. Then each play in
// DIR/plays/ (tests/play.h) is replayed, twice, into the program built on
// the tests' clock, and its record made again from the same input.
//
//   approve PROGRAM DIR                  the record, and every play's
//   approve --play PROGRAM DIR NAME INPUT  a new play from INPUT, a session make play recorded
#include <X11/keysym.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "play.h"
#include "sketch_test.h"

namespace fs = std::filesystem;

namespace {

// The record's keys in the order it lists them, each with the picture's file for a picture.
const std::vector<std::string> kKeys = {
    "title",        "size",          "resizable",   "position",      "type",        "state",     "decorated",
    "samples",      "pacing",        "first frame", "later frame",   "clock",       "log",       "own output",
    "error output", "files written", "escape",      "close control", "after close", "minimised", "no display"};
const std::map<std::string, std::string> kPictures = {{"first frame", "first-frame.png"},
                                                      {"later frame", "later-frame.png"}};

constexpr int kScreenWidth = 2560, kScreenHeight = 1600;
const std::string kScreen = std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24";

struct Seen {
    std::map<std::string, std::string> values;
    std::map<std::string, xh::Image> pictures;
    // Each picture taken again a fifth of a second on: what it changed by.
    std::map<std::string, long> changing;
    // The same pictures on the tests' own clock, where the program is built on it.
    std::map<std::string, xh::Image> held;
};

long differing(const xh::Image& a, const xh::Image& b)
{
    if (a.width != b.width || a.height != b.height) return static_cast<long>(a.pixels.size() + 1);
    long n = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) n += a.pixels[i] != b.pixels[i];
    return n;
}

// A picture, and the same window's a fifth of a second and a few frames on:
// two runs of a program on the clock can meet in one frame by chance, one
// run seen twice cannot pass for still.
void takePicture(Seen& s, const std::string& key, Display* dpy, Window win, xh::Repaints& repaints)
{
    s.pictures[key] = xh::capture(dpy, win);
    const auto taken = std::chrono::steady_clock::now();
    repaints.waitFor(5);
    std::this_thread::sleep_until(taken + std::chrono::milliseconds(200));
    s.changing[key] = differing(s.pictures[key], xh::capture(dpy, win));
}

// A frame cap as the record names it: the common rates, where a measured
// one is within a tenth of one, or else the measured rate.
std::optional<int> common(int most)
{
    for (const int rate : {24, 25, 30, 50, 60, 72, 75, 90, 100, 120, 144, 165, 240})
        if (std::abs(most - rate) * 10 <= rate) return rate;
    return std::nullopt;
}
std::string pacing(int most, bool over)
{
    if (over) return "uncapped";
    return "capped at " + std::to_string(common(most).value_or(most)) + " a second";
}

// The frame time raylib was last given, in ms ("TIMER: Target time per
// frame: 16.667 milliseconds"); none when it was never given one, or 0.
std::optional<double> targetFrameMs(const std::string& log)
{
    std::optional<double> found;
    for (const auto& line : xh::lines(log)) {
        double ms = 0;
        if (std::sscanf(line.c_str(), "INFO: TIMER: Target time per frame: %lf milliseconds", &ms) == 1)
            found = ms > 0 ? std::optional<double>(ms) : std::nullopt;
    }
    return found;
}

// The program in a server of its own, its window found and drawing.
struct Drawing {
    explicit Drawing(const std::string& program) : server(kScreen), p(programOn(program, server.display()))
    {
        win = windowOf(server.dpy(), p.pid());
        if (!win) throw std::runtime_error("the program opened no window; it said:\n" + p.out() + p.err());
        repaints = std::make_unique<xh::Repaints>(server.dpy(), win);
        repaints->waitFor(3);
    }
    xh::Server server;
    xh::Process p;
    Window win = 0;
    std::unique_ptr<xh::Repaints> repaints;
};

// One run of everything the record holds.
Seen observe(const std::string& program)
{
    Seen s;
    auto& v = s.values;
    auto start = [&](xh::Server& server) {
        auto o = programOn(program, server.display());
        return std::make_unique<xh::Process>(o);
    };
    {
        // The window as a window manager that announces EWMH reads it, on a
        // screen larger than any window it could be asked for.
        xh::Server server(kScreen);
        xh::announceEwmh(server.dpy(), kEwmhHints);
        Display* dpy = server.dpy();
        auto p = start(server);
        const Window win = windowOf(dpy, p->pid());
        if (!win) throw std::runtime_error("the program opened no window; it said:\n" + p->out() + p->err());
        v["title"] = xh::windowName(dpy, win);
        XWindowAttributes a;
        XGetWindowAttributes(dpy, win, &a);
        v["size"] = std::to_string(a.width) + " x " + std::to_string(a.height);
        XSizeHints hints{};
        long supplied = 0;
        XGetWMNormalHints(dpy, win, &hints, &supplied);
        const bool pinned = (hints.flags & PMinSize) && (hints.flags & PMaxSize) && hints.min_width == a.width &&
                            hints.max_width == a.width && hints.min_height == a.height && hints.max_height == a.height;
        v["resizable"] = pinned ? "no" : "yes";
        const auto kind = windowKind(dpy, win);
        v["type"] = kind.type, v["state"] = kind.state, v["decorated"] = kind.decorated, v["samples"] = kind.samples;

        // The first frames: raylib presents the black it clears to while
        // opening the window, then the program's own; some drivers present
        // black a while longer (Debian 13's Mesa). The picture a second on.
        const auto found = std::chrono::steady_clock::now();
        xh::Repaints repaints(dpy, win);
        repaints.waitFor(3);
        std::this_thread::sleep_until(found + std::chrono::seconds(1));
        takePicture(s, "first frame", dpy, win, repaints);
        const auto [x, y] = xh::position(dpy, win);
        v["position"] = x == (kScreenWidth - a.width) / 2 && y == (kScreenHeight - a.height) / 2
                            ? "centred"
                            : std::to_string(x) + ", " + std::to_string(y);
        repaints.waitFor(200);
        takePicture(s, "later frame", dpy, win, repaints);
        for (const auto& [key, picture] : s.pictures)
            if (picture.width == 0) throw std::runtime_error("could not capture the window's " + key);
        // The most frames a second; unpaced, above any display's rate. A
        // cap is judged on seconds in which neither the program nor its X
        // server waited long for a CPU that another process had (a build
        // beside it, say): a busy machine slows a capped program below its
        // cap, never above it. Up to twenty seconds, for three such; with
        // none, the most of any second.
        int most = 0, mostAny = 0, clean = 0;
        bool over = false;
        const auto waited = [&] { return p->waitedForCpuMs() + xh::waitedForCpuMs(server.pid()); };
        for (int second = 0; second < 20 && !over && clean < 3; ++second) {
            const int before = repaints.seen();
            const long waitedBefore = waited();
            const auto started = std::chrono::steady_clock::now();
            over = repaints.waitFor(301, std::chrono::seconds(1));
            const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                    .count();
            // Frames in a second of the clock, however late this process woke.
            const int rate = static_cast<int>((repaints.seen() - before) * 1000L / std::max<long>(ms, 1));
            mostAny = std::max(mostAny, rate);
            if (waited() - waitedBefore < 100) ++clean, most = std::max(most, rate);
        }
        if (!clean) most = mostAny;
        xh::pressKey(dpy, win, XK_Escape);
        v["escape"] = ending(*p, std::chrono::seconds(5));
        // A cap raylib was given (SetTargetFPS, which it logs) is named from
        // it, which no load on the machine changes; the frames measured only
        // show that the program kept to it. Any other pacing is named as
        // measured.
        const auto target = targetFrameMs(p->out());
        if (target && !over && most <= 1000 / *target * 1.1)
            v["pacing"] = "capped at " + std::to_string(static_cast<int>(std::lround(1000 / *target))) + " a second";
        else
            v["pacing"] = pacing(most, over);
    }
    // Where the program is built on the tests' own clock too (PACKAGE-clocked,
    // beside it), the pictures are of the frames that clock holds, the same
    // in every run however the program moves.
    if (const std::string clocked = program + "-clocked"; fs::exists(clocked)) {
        std::string error;
        const auto held = heldPictures(clocked, kScreen, error);
        if (!error.empty()) throw std::runtime_error(error);
        s.held["first frame"] = held.at(0), s.held["later frame"] = held.at(1);
    }
    {
        // The close control, and the whole output of a run that it ends.
        Drawing d(program);
        xh::requestClose(d.server.dpy(), d.win);
        const auto status = d.p.waitExit(std::chrono::seconds(5));
        v["close control"] = ending(status, d.p.termSignal());
        if (status) {
            const std::string out = d.p.out();
            v["log"] = logKinds(out);
            v["own output"] = ownLines(out);
            v["error output"] = joined(xh::lines(programsOwnErr(d.p.err())), "\n");
            v["files written"] = joined(d.p.cwdEntries(), ", ");
        }
    }
    if (Approved::exitStatus(v["close control"])) {
        // The frames presented after a close request: the first three runs to agree.
        int sound = 0, late = 0;
        while (sound < 3 && late < 3) {
            Drawing d(program);
            xh::requestClose(d.server.dpy(), d.win);
            const int atRequest = d.repaints->seen();
            d.p.waitExit();
            XSync(d.server.dpy(), False);
            ++(d.repaints->seen() - atRequest <= 1 ? sound : late);
        }
        v["after close"] = sound == 3 ? kAtMostTheFrameUnderWay : "more frames";
    }
    {
        Drawing d(program);
        xh::minimise(d.server.dpy(), d.win);
        v["minimised"] = ticksWhileIdle(d.p) == 0 ? "idles" : "runs on";
    }
    {
        xh::Process p(programOn(program, std::nullopt));
        v["no display"] = ending(p);
    }
    return s;
}

// A text as JSON writes it, quotes and all.
std::string quoted(const std::string& text) { return nlohmann::json(text).dump(); }

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A play's record made again from its input, with the program as it is
// now: replayed twice, and what differs between the two left out, with the
// reason, as for the program's record. It prints what it recorded and what
// changed; false when nothing could be recorded.
bool approvePlay(const std::string& clocked, const std::string& dir, const std::string& name)
{
    const std::string folder = dir + "/plays/" + name, input = folder + "/" + play::kInput;
    std::printf("approve: replaying the play %s, twice, on the tests' own clock\n", name.c_str());
    std::fflush(stdout);
    const play::Replayed a = play::replay(clocked, kScreen, input);
    const play::Replayed b = a.error.empty() ? play::replay(clocked, kScreen, input) : a;
    for (const auto* r : {&a, &b})
        if (!r->error.empty()) {
            std::fprintf(stderr, "approve: the play %s: %s\nits record was left as it was\n", name.c_str(),
                         r->error.c_str());
            return false;
        }
    const play::Approved before = play::read(dir, name);
    std::map<std::string, std::string> leftOut;
    nlohmann::ordered_json written = nlohmann::ordered_json::object();
    written["marks"] = nlohmann::ordered_json::array();
    std::vector<std::string> changes, kept;
    for (const auto& [mark, image] : a.held) {
        const std::string key = "frame " + std::to_string(mark.frame);
        const auto other =
            std::find_if(b.held.begin(), b.held.end(), [&](const auto& h) { return h.first.frame == mark.frame; });
        nlohmann::ordered_json m = {{"frame", mark.frame}, {"seconds", std::round(mark.seconds * 1000) / 1000}};
        if (other == b.held.end())
            leftOut[key] = "was reached in one run of two";
        else if (const long n = differing(image, other->second))
            leftOut[key] = "differed between two runs, in " + std::to_string(n) +
                           " pixels: the program draws what the clock does not hold (its threads, or what it reads)";
        else
            m["picture"] = mark.picture;
        written["marks"].push_back(m);
        const std::string path = folder + "/" + mark.picture;
        const auto old = xh::Image::loadPng(path);
        if (leftOut.count(key)) {
            if (old) changes.push_back("  - " + mark.picture + " (left out)");
            continue;
        }
        kept.push_back(mark.picture);
        if (!old)
            changes.push_back("  + " + mark.picture);
        else if (const long n = differing(*old, image))
            changes.push_back("  " + mark.picture + ": " + std::to_string(n) + " pixels changed");
        if (!image.savePng(path)) throw std::runtime_error("cannot write " + path);
    }
    // A picture of a frame no longer reached, or left out (said above), goes.
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string file = entry.path().filename().string();
        if (file.rfind("frame-", 0) != 0 || std::find(kept.begin(), kept.end(), file) != kept.end()) continue;
        fs::remove(entry.path());
        const bool said =
            std::any_of(a.held.begin(), a.held.end(), [&](const auto& h) { return h.first.picture == file; });
        if (!said) changes.push_back("  - " + file);
    }
    for (const auto& [key, seenA, seenB] :
         {std::tuple{"own output", a.ownOutput, b.ownOutput}, std::tuple{"ending", a.ending, b.ending}}) {
        if (seenA != seenB)
            leftOut[key] = "differed between two runs: " + quoted(seenA) + ", then " + quoted(seenB);
        else
            written[key] = seenA;
        const std::string was = std::string(key) == "ending" ? before.ending : before.ownOutput;
        if (before.error.empty() && !leftOut.count(key) && was != seenA)
            changes.push_back(std::string("  ") + key + ": " + quoted(seenA) + ", was " + quoted(was));
    }
    written["left out"] = nlohmann::ordered_json::object();
    for (const auto& [key, why] : leftOut) written["left out"][key] = why;
    if (!before.error.empty()) changes.insert(changes.begin(), "  + " + std::string(play::kRecord));
    std::ofstream(folder + "/" + play::kRecord, std::ios::binary) << written.dump(2) << "\n";

    std::printf("approve: the play %s, recorded in %s:\n", name.c_str(), folder.c_str());
    if (a.held.empty()) std::printf("  no frame marked (F12 marks one)\n");
    for (const auto& [mark, image] : a.held) {
        const std::string key = "frame " + std::to_string(mark.frame);
        std::printf("  %-14s %s\n", play::said(mark.frame, mark.seconds).c_str(),
                    leftOut.count(key) ? "(left out)" : (folder + "/" + mark.picture).c_str());
    }
    for (const char* key : {"own output", "ending"})
        if (!leftOut.count(key)) {
            std::string value = written[key].get<std::string>();
            for (size_t at = 0; (at = value.find('\n', at)) != std::string::npos; at += 2) value.replace(at, 1, "\\n");
            std::printf("  %-14s %s\n", key, value.c_str());
        }
    for (const auto& [key, why] : leftOut)
        std::printf("approve: the play %s: left out %s: it %s\n", name.c_str(), key.c_str(), why.c_str());
    if (changes.empty())
        std::printf("approve: the play %s: nothing changed since the last record\n", name.c_str());
    else {
        std::printf("approve: the play %s: changed since the last record:\n", name.c_str());
        for (const auto& c : changes) std::printf("%s\n", c.c_str());
    }
    return true;
}

// The program built on the tests' own clock, which plays are replayed into.
std::string clockedOf(const std::string& program)
{
    const std::string clocked = program + "-clocked";
    if (!fs::exists(clocked))
        throw std::runtime_error(clocked + " is not built (make approve builds it), and plays are replayed into it");
    return clocked;
}

// make play NAME=...: the play's folder made anew around the session it recorded.
int newPlay(const std::string& program, const std::string& dir, const std::string& name, const std::string& input)
{
    const std::string clocked = clockedOf(program), folder = dir + "/plays/" + name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy_file(input, folder + "/" + play::kInput);
    if (!approvePlay(clocked, dir, name)) {
        fs::remove_all(folder);
        return 1;
    }
    std::printf("approve: make test now replays the play; commit %s\n", folder.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
try {
    if (argc == 6 && std::string(argv[1]) == "--play")
        return newPlay(fs::absolute(argv[2]).string(), argv[3], argv[4], argv[5]);
    if (argc != 3) {
        std::fprintf(stderr, "usage: approve PROGRAM DIR\n       approve --play PROGRAM DIR NAME INPUT\n");
        return 2;
    }
    const std::string program = fs::absolute(argv[1]).string(), dir = argv[2];
    std::printf("approve: running %s, twice, in private X servers\n", argv[1]);
    std::fflush(stdout);
    const Seen a = observe(program);
    const Seen b = observe(program);

    std::map<std::string, std::string> leftOut;
    for (const auto& [key, value] : a.values)
        if (b.values.at(key) != value)
            leftOut[key] = "differed between two runs: " + quoted(value) + ", then " + quoted(b.values.at(key));
    // A picture that changes on the real clock is taken on the tests' own,
    // where the program is built on it: a frame of that clock is the same in
    // every run. One that stands still is the real clock's, which every
    // target's build shows.
    Seen kept = a;
    bool onTheTestsClock = false;
    for (const auto& [key, file] : kPictures) {
        const bool moves = std::max(a.changing.at(key), b.changing.at(key)) != 0 ||
                           differing(a.pictures.at(key), b.pictures.at(key)) != 0;
        if (moves && a.held.count(key) && b.held.count(key)) onTheTestsClock = true;
    }
    if (onTheTestsClock) {
        for (const auto& [key, file] : kPictures) {
            kept.pictures[key] = a.held.at(key);
            if (const long m = differing(a.held.at(key), b.held.at(key)))
                leftOut[key] =
                    "differed between two runs on the tests' own clock, in " + std::to_string(m) +
                    " pixels: the program draws what the clock does not hold (its threads, or what it reads)";
        }
        kept.values["clock"] = kHeldClock;
    } else {
        for (const auto& [key, file] : kPictures)
            if (const long n = std::max(a.changing.at(key), b.changing.at(key)))
                leftOut[key] = "changed from frame to frame, in " + std::to_string(n) + " pixels";
            else if (const long m = differing(a.pictures.at(key), b.pictures.at(key)))
                leftOut[key] = "differed between two runs, in " + std::to_string(m) + " pixels";
    }
    // No window to find means no run to hold: the title, the size and the pictures are what finds and checks it.
    for (const char* key : {"title", "size"})
        if (leftOut.count(key)) throw std::runtime_error(std::string("the window's ") + key + " " + leftOut[key]);

    nlohmann::ordered_json written = nlohmann::ordered_json::object();
    for (const auto& key : kKeys) {
        if (leftOut.count(key) || !kept.values.count(key) && !kPictures.count(key)) continue;
        written[key] = kPictures.count(key) ? kPictures.at(key) : kept.values.at(key);
    }
    written["left out"] = nlohmann::ordered_json::object();
    for (const auto& [key, why] : leftOut) written["left out"][key] = why;
    const std::string json = written.dump(2) + "\n";

    // What changed since the last record, line by line and picture by picture.
    const std::string record = dir + "/program.json";
    const auto before = xh::lines(readFile(record)), after = xh::lines(json);
    std::vector<std::string> changes;
    for (const auto& l : before)
        if (std::find(after.begin(), after.end(), l) == after.end()) changes.push_back("  - " + l);
    for (const auto& l : after)
        if (std::find(before.begin(), before.end(), l) == before.end()) changes.push_back("  + " + l);
    fs::create_directories(dir);
    for (const auto& [key, file] : kPictures) {
        std::string path = dir;
        path += "/";
        path += file;
        const auto old = xh::Image::loadPng(path);
        if (leftOut.count(key)) {
            if (old) changes.push_back("  - " + file + " (left out)");
            fs::remove(path);
            continue;
        }
        const xh::Image& now = kept.pictures.at(key);
        if (!old)
            changes.push_back("  + " + file);
        else if (old->width != now.width || old->height != now.height)
            changes.push_back("  " + file + ": " + std::to_string(now.width) + " x " + std::to_string(now.height) +
                              ", was " + std::to_string(old->width) + " x " + std::to_string(old->height));
        else if (const long n = differing(*old, now))
            changes.push_back("  " + file + ": " + std::to_string(n) + " pixels changed");
        if (!now.savePng(path)) throw std::runtime_error("cannot write " + path);
    }
    std::ofstream(record, std::ios::binary) << json;

    std::printf("approve: recorded in %s:\n", dir.c_str());
    for (const auto& key : kKeys)
        if (!leftOut.count(key) && kept.values.count(key)) {
            std::string value = kept.values.at(key);
            for (size_t at = 0; (at = value.find('\n', at)) != std::string::npos; at += 2) value.replace(at, 1, "\\n");
            std::printf("  %-14s %s\n", key.c_str(), value.c_str());
        }
    for (const auto& [key, file] : kPictures)
        if (!leftOut.count(key)) std::printf("  %-14s %s/%s\n", key.c_str(), dir.c_str(), file.c_str());
    for (const auto& [key, why] : leftOut) std::printf("approve: left out %s: it %s\n", key.c_str(), why.c_str());
    if (changes.empty())
        std::printf("approve: nothing changed since the last record\n");
    else {
        std::printf("approve: changed since the last record:\n");
        for (const auto& c : changes) std::printf("%s\n", c.c_str());
    }
    const auto plays = play::folders(dir);
    bool allPlays = true;
    if (!plays.empty()) {
        const std::string clocked = clockedOf(program);
        for (const auto& name : plays) allPlays = approvePlay(clocked, dir, name) && allPlays;
    }
    std::printf("approve: make test now holds the program to this; commit %s with main.cpp\n", dir.c_str());
    return allPlays ? 0 : 1;
} catch (const std::exception& e) {
    std::fprintf(stderr, "approve: %s; nothing was recorded\n", e.what());
    return 1;
}
