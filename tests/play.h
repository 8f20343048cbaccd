// A play: what a person did in the program, recorded by make play into
// tests/approved/plays/NAME/ (input.session, the input frame by frame, with
// the frames they marked with F12), and what the program made of it there
// (play.json: each marked frame and its picture, the program's own output,
// how it ended). Replayed on the tests' own clock, the program gets the same
// input at the same frame on any machine, at any speed.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sketch_test.h"

namespace play {

inline constexpr const char* kInput = "input.session";
inline constexpr const char* kRecord = "play.json";

// A frame the person marked, and its time into the play on the tests' clock.
struct Mark {
    long frame = 0;
    double seconds = 0;
    std::string picture;  // in the play's folder; empty when make approve left it out
};
inline std::string picture(long frame) { return "frame-" + std::to_string(frame) + ".png"; }
// "frame 120 (2.0 s into the play)"
inline std::string said(long frame, double seconds)
{
    char at[64];
    std::snprintf(at, sizeof at, "%.1f", seconds);
    return "frame " + std::to_string(frame) + " (" + at + " s into the play)";
}

// What a play's record holds, as make approve wrote it.
struct Approved {
    std::string name, dir, error;
    std::vector<Mark> marks;
    std::string ownOutput, ending;
    std::map<std::string, std::string> leftOut;
};

// The plays in a record's folder (plays/*/), by name.
inline std::vector<std::string> folders(const std::string& approvedDir)
{
    std::vector<std::string> found;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(approvedDir + "/plays", ignored))
        if (entry.is_directory()) found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
}

inline Approved read(const std::string& approvedDir, const std::string& name)
{
    Approved a;
    a.name = name;
    a.dir = approvedDir + "/plays/" + name;
    const std::string path = a.dir + "/" + kRecord;
    const std::string again = "; run make approve to make it again, or make play NAME=" + name + " to record it anew";
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        a.error = path + " is missing" + again;
        return a;
    }
    try {
        const auto j = nlohmann::json::parse(in);
        for (const auto& m : j.at("marks"))
            a.marks.push_back({m.at("frame").get<long>(), m.at("seconds").get<double>(), m.value("picture", "")});
        a.ownOutput = j.value("own output", "");
        a.ending = j.value("ending", "");
        for (const auto& [key, why] : j.value("left out", nlohmann::json::object()).items())
            a.leftOut[key] = why.get<std::string>();
    } catch (const nlohmann::json::exception& e) {
        a.error = path + " cannot be read (" + e.what() + ")" + again;
    }
    if (a.error.empty() && !std::filesystem::exists(a.dir + "/" + kInput))
        a.error = a.dir + "/" + kInput + " is missing: make play NAME=" + name + " records the play anew";
    return a;
}

// A play's input replayed into the program on the tests' own clock: the
// picture of each frame it marked, once the program holds there; what the
// program printed of its own; how it ended, once the input was used up.
struct Replayed {
    std::vector<std::pair<Mark, xh::Image>> held;
    std::string ownOutput, ending, error;
    long played = -1;  // the frame at which the input was used up; -1 if it never was
};

// After its input is used up, a program that goes on is taken not to end.
inline constexpr auto kEndsWithin = std::chrono::seconds(10);

inline Replayed replay(const std::string& clocked, const std::string& screen, const std::string& input)
{
    Replayed r;
    xh::Server server(screen);
    const std::string dir = xh::tempDir(PROGRAM_PACKAGE "-play");
    auto o = programOn(clocked, server.display());
    o.env.insert(o.env.end(), {"VANTOREL_CLOCK=frames", "VANTOREL_HOLD_DIR=" + dir,
                               "VANTOREL_PLAY=" + std::filesystem::absolute(input).string()});
    xh::Process p(o);
    const Window win = windowOf(server.dpy(), p.pid());
    if (!win) r.error = "the program opened no window; it said:\n" + p.out() + p.err();
    std::optional<std::chrono::steady_clock::time_point> usedUp;
    while (win) {
        const xh::Waiting waiting("the play's next marked frame, or the program's end");
        std::ifstream held(dir + "/held");
        Mark m;
        if (held >> m.frame >> m.seconds) {
            m.picture = picture(m.frame);
            r.held.emplace_back(m, xh::capture(server.dpy(), win));
            std::filesystem::remove(dir + "/held");
            continue;
        }
        if (!p.running()) break;
        std::ifstream played(dir + "/played");
        if (!usedUp && played >> r.played) usedUp = std::chrono::steady_clock::now();
        if (usedUp && std::chrono::steady_clock::now() - *usedUp > kEndsWithin) break;
        if (!usedUp && std::chrono::steady_clock::now() - p.started() > std::chrono::minutes(3)) {
            r.error = "the program did not get through the play's input in 3 minutes; it said:\n" + p.out() + p.err();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    r.ending = ending(p, std::chrono::seconds(1));
    r.ownOutput = ownLines(p.out());
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return r;
}

}  // namespace play
