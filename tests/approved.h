// What make approve saw the program do, as tests/approved/program.json
// records it: the checks of tests/program/ hold main.cpp to it. The record
// is read when the checks run, so a new one needs no new build. Each value
// is the record's own text; one that make approve left out is empty.
// VANTOREL_RECORD names another record's folder (a copy of the tree's).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

// The record's form: one object of text values, and "left out", an object
// of the same form, read with nlohmann/json. make approve writes it; this
// reads what it writes: "left out"'s keys as "left out.KEY".
inline std::map<std::string, std::string> readRecord(const std::string& text, std::string& error)
{
    std::map<std::string, std::string> values;
    nlohmann::json record;
    try {
        record = nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        error = e.what();
        return {};
    }
    if (!record.is_object()) {
        error = "it is not an object of names and values";
        return {};
    }
    for (const auto& [key, value] : record.items()) {
        if (value.is_string()) {
            values[key] = value.get<std::string>();
        } else if (key == "left out" && value.is_object()) {
            for (const auto& [what, why] : value.items())
                if (why.is_string()) values[std::string(key).append(".").append(what)] = why.get<std::string>();
        } else {
            error = "\"" + key + "\" is not a text";
            return {};
        }
    }
    return values;
}

// The frames the pictures are of, on the tests' own clock: a second on at
// 60 frames a second, and 200 frames later.
inline constexpr long kHeldFrames[] = {60, 260};
inline constexpr const char* kHeldClock = "the tests' own: the pictures are frames 60 and 260";

struct Approved {
    std::string dir;    // tests/approved/, with the pictures
    std::string error;  // why the record could not be read; empty when it was
    std::string title, size, resizable, position, type, state, decorated, samples, pacing, firstFrame, laterFrame, log,
        ownOutput, errorOutput, filesWritten, escape, closeControl, afterClose, minimised, noDisplay, clock;
    // size: "500 x 500", the window's inside; resizable, decorated: "yes", "no"; position: "centred", or
    // "X, Y" on every screen; type, state: the EWMH atoms ("none"); samples: a pixel's, "0" single-sampled;
    // pacing: "uncapped", "capped at N a second"; firstFrame, laterFrame (200 frames on): files in dir;
    // clock: kHeldClock when the pictures are frames of the tests' own clock, or empty;
    // log: the kinds of raylib's lines, " | " between; ownOutput: standard output's lines that are not
    // raylib's; filesWritten: in the working directory; escape, closeControl, noDisplay: "exits N",
    // "ends on SIGNAME", "does not end"; afterClose: "at most the frame under way", "more frames"; minimised: "idles",
    // "runs on".

    Approved()
    {
        const char* other = std::getenv("VANTOREL_RECORD");
        dir = other && *other ? other : APPROVED_DIR;
        std::ifstream in(path("program.json"), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        if (!in) {
            error = path("program.json") + " is missing; run make approve to record what the program does";
            return;
        }
        const auto v = readRecord(text.str(), error);
        if (!error.empty()) {
            error = path("program.json") + " cannot be read (" + error + "); run make approve to record it again";
            return;
        }
        const auto get = [&](const char* key) {
            const auto it = v.find(key);
            return it == v.end() ? std::string() : it->second;
        };
        title = get("title"), size = get("size"), resizable = get("resizable"), position = get("position");
        type = get("type"), state = get("state"), decorated = get("decorated"), samples = get("samples");
        pacing = get("pacing"), firstFrame = get("first frame"), laterFrame = get("later frame"), log = get("log");
        ownOutput = get("own output"), errorOutput = get("error output"), filesWritten = get("files written");
        escape = get("escape"), closeControl = get("close control"), afterClose = get("after close");
        minimised = get("minimised"), noDisplay = get("no display"), clock = get("clock");
        if (title.empty() || width() <= 0 || height() <= 0)
            error = path("program.json") + " names no window title and size; run make approve to record them";
    }

    int width() const { return dimension(0); }
    int height() const { return dimension(1); }
    // "capped at N a second": N; "uncapped": 0; left out: nothing.
    std::optional<int> cap() const
    {
        int n = 0;
        if (pacing == "uncapped") return 0;
        if (std::sscanf(pacing.c_str(), "capped at %d a second", &n) == 1) return n;
        return std::nullopt;
    }
    // "exits N": N; "ends on SIGNAME", "does not end", or left out: nothing.
    static std::optional<int> exitStatus(const std::string& ending)
    {
        int n = 0;
        if (std::sscanf(ending.c_str(), "exits %d", &n) == 1) return n;
        return std::nullopt;
    }
    std::string path(const std::string& file) const { return dir + "/" + file; }

private:
    int dimension(int which) const
    {
        int w = 0, h = 0;
        std::sscanf(size.c_str(), "%d x %d", &w, &h);
        return which ? h : w;
    }
};

inline const Approved kApproved;

// The record's words for a program that begins no frame once it has taken a
// close request in.
inline constexpr const char* kAtMostTheFrameUnderWay = "at most the frame under way";
