// What make approve saw the program do, as tests/approved/program.json
// records it: the checks of tests/program/ hold main.cpp to it. Each value
// is the record's own text; one that make approve left out is empty.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

struct Approved {
    std::string dir = APPROVED_DIR;  // tests/approved/, with the pictures
    std::string title = APPROVED_TITLE;
    std::string size = APPROVED_SIZE;               // "500 x 500": the window's inside
    std::string resizable = APPROVED_RESIZABLE;     // "yes", "no"
    std::string position = APPROVED_POSITION;       // "centred", or "X, Y" on every screen
    std::string type = APPROVED_TYPE;               // _NET_WM_WINDOW_TYPE, as EWMH names it
    std::string state = APPROVED_STATE;             // _NET_WM_STATE's atoms, "none" for none
    std::string decorated = APPROVED_DECORATED;     // "yes", "no"
    std::string samples = APPROVED_SAMPLES;         // the visual's samples a pixel, "0" for single-sampled
    std::string pacing = APPROVED_PACING;           // "uncapped", "capped at N a second"
    std::string firstFrame = APPROVED_FIRST_FRAME;  // the picture's file in dir
    std::string laterFrame = APPROVED_LATER_FRAME;  // 200 frames on
    std::string log = APPROVED_LOG;                 // raylib's line kinds (level and category), " | " between
    std::string ownOutput = APPROVED_OWN_OUTPUT;    // standard output's lines that are not raylib's
    std::string errorOutput = APPROVED_ERROR_OUTPUT;
    std::string filesWritten = APPROVED_FILES_WRITTEN;  // in the working directory, "none" for none
    std::string escape = APPROVED_ESCAPE;               // "exits N", "does not end"
    std::string closeControl = APPROVED_CLOSE_CONTROL;
    std::string afterClose = APPROVED_AFTER_CLOSE;  // "at most the frame under way", "more frames"
    std::string minimised = APPROVED_MINIMISED;     // "idles", "runs on"
    std::string noDisplay = APPROVED_NO_DISPLAY;    // "exits N"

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
    // "exits N": N; "does not end", or left out: nothing.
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
