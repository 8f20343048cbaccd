// The one X helper of the tests and the bench: a private X server, a program
// under test as a child process, and its window reached as a person and a
// window manager would.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "waiting.h"

namespace xh {

using namespace std::chrono_literals;
using Duration = std::chrono::milliseconds;

// Generous bounds: they only stop a hang, they time nothing.
inline constexpr Duration kStartTimeout = 30s;
inline constexpr Duration kExitTimeout = 30s;

// A new folder under TMPDIR (or /tmp), named PREFIX.XXXXXX.
std::string tempDir(const std::string& prefix);

// Polls `done` until it holds or `timeout` passes; true when it held.
bool waitFor(const std::function<bool()>& done, Duration timeout, Duration every = 5ms);

// A connection to a server someone else started (nullptr: DISPLAY), on which
// a window vanishing under the caller's feet is not an error; nullptr if none.
Display* connect(const char* display = nullptr);

// An Xvfb on a display number it picks itself, with a connection of the test's
// own; it dies with the process that made it.
class Server {
public:
    explicit Server(const std::string& screen = "640x640x24", const std::vector<std::string>& extra = {});
    // A server someone else started and will stop (a compositor's X server,
    // say), reached with its authority file, which this process and the
    // children it starts then use (XAUTHORITY). Nothing is started or stopped.
    struct Existing {
        std::string display;    // ":N"
        std::string authority;  // an Xauthority file; empty: none needed
    };
    explicit Server(const Existing& existing);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    const std::string& display() const { return display_; }  // ":N"
    pid_t pid() const { return pid_; }                       // -1 for a server someone else started
    Display* dpy() const { return dpy_; }
    Window root() const { return DefaultRootWindow(dpy_); }
    // The server dies at once, as on a crash: clients lose their connection.
    void crash();
    // The server stops answering, as a hung one does: clients that wait for a
    // reply, or write more than the socket holds, wait; crash() ends it.
    void hang();

private:
    pid_t pid_ = -1;
    std::string display_;
    Display* dpy_ = nullptr;
};

// A program as a child process, in an empty working directory of its own, with
// its standard output and error kept in files beside it, a cache folder of
// its own (XDG_CACHE_HOME, and XDG_CONFIG_HOME), so that nothing it runs writes into the user's home,
// and a sound device of its own, a null sink, so that nothing it does or says depends on the machine's.
// Its folders are a tempDir(). The child dies with the process that made it.
class Process {
public:
    struct Options {
        std::string program;                 // the path to run; required
        std::optional<std::string> display;  // DISPLAY for the child; unset when empty
        std::vector<std::string> args;
        // A working directory the child may not write. Root writes anywhere, so
        // under root the child runs as nobody, on a copy of the program.
        bool readOnlyCwd = false;
        // The working directory's own name, in UTF-8.
        std::string cwdName = "cwd";
        // Another working directory, as it is (a source tree's root, say).
        std::string cwd;
        std::vector<std::string> env;  // NAME=value, added to the child's environment last
        // A Windows program's text output ends its lines in CRLF; out() and
        // err() then read them back as LF.
        bool crlfOutput = false;
        // Standard input a pipe that type() writes, as a terminal's keyboard; /dev/null if not.
        bool input = false;
        // A sound device that plays at a card's pace into the test's ears
        // (heard()), instead of the null sink, which takes any sound at once.
        bool hear = false;
    };
    explicit Process(const Options& options);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    // Just before the fork, and the moment the exit was seen.
    std::chrono::steady_clock::time_point started() const { return started_; }
    std::chrono::steady_clock::time_point exited() const { return exited_; }
    // The exit status once the child has exited by itself; nothing on timeout
    // or when a signal ended it. Wakes the moment the child exits.
    std::optional<int> waitExit(Duration timeout = kExitTimeout);
    bool running();
    // The signal that ended the child, once it has been reaped; 0 if none.
    int termSignal() const { return signal_; }
    // Resident memory now, in KiB.
    long rssKiB() const;
    // The peak resident memory of the whole run, in KiB, once it has been reaped.
    long peakRssKiB() const { return peakRssKiB_; }
    // User plus system CPU time of the whole process, in clock ticks.
    long cpuTicks() const;
    // How long, in all, its threads were ready to run but waited for a CPU
    // that another process had (the scheduler's runqueue wait), in ms.
    long waitedForCpuMs() const;
    std::string out() const;
    std::string err() const;
    // Writes to its standard input (Options::input), as a person types.
    void type(const std::string& text);
    const std::string& cwd() const { return cwd_; }
    std::vector<std::string> cwdEntries() const;
    // What the sound device (Options::hear) played, 20 ms at a time, in the
    // order it played it: when the test heard it, and whether it was sound.
    struct Heard {
        std::chrono::steady_clock::time_point at;
        bool sound;
    };
    std::vector<Heard> heard() const;

private:
    class Ears;
    std::unique_ptr<Ears> ears_;
    pid_t pid_ = -1;
    std::optional<int> status_;
    int signal_ = 0;
    bool reaped_ = false;
    long peakRssKiB_ = -1;
    std::chrono::steady_clock::time_point started_, exited_;
    std::string dir_, cwd_;
    bool crlf_ = false;
    int input_ = -1;
    bool reap(int flags);
};

// An RGB picture, 0xRRGGBB per pixel.
struct Image {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    bool savePng(const std::string& path) const;
    static std::optional<Image> loadPng(const std::string& path);
};

// The first window whose WM_NAME is `title`, once it is viewable; where a
// window manager's frame around it has that name too, the window inside. With
// a `pid`, only a window that process says is its own (_NET_WM_PID), which a
// frame being made around it never is. 0 if none by the timeout.
Window findWindow(Display* dpy, const std::string& title, Duration timeout = kStartTimeout, pid_t pid = 0);
// Every window below the root that has any name at all.
std::vector<Window> namedWindows(Display* dpy);
std::string windowName(Display* dpy, Window w);
// waitedForCpuMs() of any process: its threads' runqueue wait, in ms.
long waitedForCpuMs(pid_t pid);
bool viewable(Display* dpy, Window w);
Image capture(Display* dpy, Window w);
// One pixel of a viewable window as the server holds it (0xRRGGBB on a 24-bit
// screen), read in one small request, for polling; none while it is not viewable.
std::optional<unsigned long> pixelAt(Display* dpy, Window w, int x, int y);
// The picture once the pixel at (x, y) is no longer black (a window starts
// black, so this is the first frame that drew there), or the last one seen by the timeout.
Image firstFrame(Display* dpy, Window w, int x, int y, Duration timeout = kStartTimeout);

// The lines of a text.
std::vector<std::string> lines(const std::string& text);

// Counts the window's repaints through the DAMAGE extension: one each time a
// window's worth of pixels has been drawn into it, which is one per frame a
// software GL driver presents, whether it puts the frame at once or in strips.
// Several counters may watch one window; each sees every repaint.
class Repaints {
public:
    Repaints(Display* dpy, Window w);
    ~Repaints();
    Repaints(const Repaints&) = delete;
    Repaints& operator=(const Repaints&) = delete;
    // Repaints since this counter was made.
    int seen();
    // True once `n` more repaints have arrived.
    bool waitFor(int n, Duration timeout = kStartTimeout);

private:
    Display* dpy_;
    unsigned long damage_;
    int eventBase_ = 0;
    int count_ = 0;
    long windowPixels_ = 0, pixels_ = 0;
    void drain();
};

// Input, as XTEST delivers it from a keyboard: focus the window, press, hold for a
// couple of frames, release.
void pressKey(Display* dpy, Window w, unsigned long keysym);
// The close control: WM_DELETE_WINDOW, as a window manager sends it.
void requestClose(Display* dpy, Window w);
// Minimise through the ICCCM request (XIconifyWindow), then play the window
// manager's part: unmap the window and set its WM_STATE to IconicState.
void minimise(Display* dpy, Window w);
// Restore: map it again with WM_STATE NormalState.
void restore(Display* dpy, Window w);

// Where a real window manager runs, the requests alone; it does the rest.
// Minimise: the ICCCM request (XIconifyWindow).
void requestIconify(Display* dpy, Window w);
// Restore and raise: the EWMH request _NET_ACTIVE_WINDOW, as a taskbar sends it.
void requestActivate(Display* dpy, Window w);
// The window manager's close control: the EWMH request _NET_CLOSE_WINDOW.
void requestCloseByWm(Display* dpy, Window w);
// The window's ICCCM state (WM_STATE: NormalState, IconicState), or -1 when unset.
long wmState(Display* dpy, Window w);

// Where the window's top-left corner is on the root, in root coordinates.
std::pair<int, int> position(Display* dpy, Window w);

// What an EWMH window manager announces on the root when it starts: a
// _NET_SUPPORTING_WM_CHECK window, the hints it supports (_NET_SUPPORTED), and
// a work area of one desktop when one is given. Programs started after this
// set the EWMH properties they would under a real one.
struct WorkArea {
    long x, y, width, height;
};
void announceEwmh(Display* dpy, const std::vector<std::string>& supported, std::optional<WorkArea> area = std::nullopt);

// A window property of 32-bit items (CARDINAL, ATOM, or a format of the
// property's own type); empty when it is not set.
std::vector<long> property32(Display* dpy, Window w, const std::string& name);
// The names of the atoms in an ATOM property.
std::vector<std::string> atomNames(Display* dpy, Window w, const std::string& name);

}  // namespace xh
