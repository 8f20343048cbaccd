// What make approve records and the program's checks compare, read the same
// way by both: the window's kind, raylib's log, the program's own lines.
#pragma once

#include <GL/glx.h>
#include <X11/Xutil.h>

#include <cstring>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "xharness.h"

// What an EWMH window manager announces, so that the windowing library sets
// every hint it would for a real one.
inline const std::vector<std::string> kEwmhHints{"_NET_WM_STATE",
                                                 "_NET_WM_STATE_ABOVE",
                                                 "_NET_WM_STATE_MAXIMIZED_VERT",
                                                 "_NET_WM_STATE_MAXIMIZED_HORZ",
                                                 "_NET_WM_STATE_FULLSCREEN",
                                                 "_NET_WM_WINDOW_TYPE",
                                                 "_NET_WM_WINDOW_TYPE_NORMAL"};

// Whether a line is raylib's log: its level, a colon, a space.
inline bool isRaylibLine(const std::string& line)
{
    static const std::regex level("^(TRACE|DEBUG|INFO|WARNING|ERROR|FATAL): .*");
    return std::regex_match(line, level);
}

// A list as the record writes it.
inline std::string joined(const std::vector<std::string>& items, const std::string& between, const char* none = "none")
{
    std::string out;
    for (const auto& i : items) out += (out.empty() ? "" : between) + i;
    return out.empty() ? none : out;
}

// The viewable window of the process `pid` that has a name, whatever it is; 0 if none by the timeout.
inline Window windowOf(Display* dpy, pid_t pid, xh::Duration timeout = xh::kStartTimeout)
{
    const xh::Waiting waiting("a window of pid " + std::to_string(pid));
    Window found = 0;
    xh::waitFor(
        [&] {
            for (const Window w : xh::namedWindows(dpy)) {
                const auto owner = xh::property32(dpy, w, "_NET_WM_PID");
                if (!owner.empty() && owner[0] == pid && xh::viewable(dpy, w)) return (found = w) != 0;
            }
            return false;
        },
        timeout, xh::Duration(20));
    return found;
}

// How a run ended, in the record's words: "exits N", "ends on SIGSEGV" (a
// crash is no exit), or "does not end" (still running at the wait's end).
inline std::string ending(const std::optional<int>& status, int signal)
{
    if (status) return "exits " + std::to_string(*status);
    if (signal) {
        const char* name = sigabbrev_np(signal);
        return "ends on SIG" + (name ? std::string(name) : std::to_string(signal));
    }
    return "does not end";
}
inline std::string ending(xh::Process& p, xh::Duration timeout = xh::kExitTimeout)
{
    const auto status = p.waitExit(timeout);
    return ending(status, p.termSignal());
}

struct WindowKind {
    std::string type, state, decorated, samples;
};

// The window as a window manager reads it, in the record's words.
inline WindowKind windowKind(Display* dpy, Window win)
{
    WindowKind k;
    k.type = joined(xh::atomNames(dpy, win, "_NET_WM_WINDOW_TYPE"), ", ");
    k.state = joined(xh::atomNames(dpy, win, "_NET_WM_STATE"), ", ");
    // Motif hints: flags, functions, decorations, ...; decorations (flag 2) taken away or not.
    const auto motif = xh::property32(dpy, win, "_MOTIF_WM_HINTS");
    k.decorated = motif.size() >= 3 && (motif[0] & 2) && motif[2] == 0 ? "no" : "yes";
    k.samples = "unknown";
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, win, &a)) return k;
    XVisualInfo want{};
    want.visualid = XVisualIDFromVisual(a.visual);
    int n = 0;
    if (XVisualInfo* vi = XGetVisualInfo(dpy, VisualIDMask, &want, &n)) {
        int buffers = 0, samples = 0;
        if (n == 1 && glXGetConfig(dpy, vi, GLX_SAMPLE_BUFFERS, &buffers) == 0 &&
            glXGetConfig(dpy, vi, GLX_SAMPLES, &samples) == 0)
            k.samples = std::to_string(buffers ? samples : 0);
        XFree(vi);
    }
    return k;
}

// A log line's level and its category, if it has one ("INFO: GL:"), or its
// level alone; and VSYNC, where the line names it, which a software driver
// does not show in the frames' pace.
inline std::string logKind(const std::string& line)
{
    static const std::regex withCategory("^([A-Z]+: [A-Z]+:) .*"), levelOnly("^([A-Z]+:) .*");
    std::smatch m;
    if (std::regex_match(line, m, withCategory) || std::regex_match(line, m, levelOnly))
        return m[1].str() + (line.find("VSYNC") != std::string::npos ? " VSYNC" : "");
    return line;
}

// The kinds of raylib's lines in a run's standard output, sorted, as the record lists them.
inline std::string logKinds(const std::string& out)
{
    std::set<std::string> kinds;
    for (const auto& l : xh::lines(out))
        if (isRaylibLine(l)) kinds.insert(logKind(l));
    return joined({kinds.begin(), kinds.end()}, " | ");
}

// The lines of a run's standard output that are not raylib's: the program's own.
inline std::string ownLines(const std::string& out)
{
    std::vector<std::string> own;
    for (const auto& l : xh::lines(out))
        if (!isRaylibLine(l)) own.push_back(l);
    return joined(own, "\n");
}
