#include "xharness.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <grp.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace xh {
namespace {

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }
[[noreturn]] void failErrno(const std::string& what) { fail(what + ": " + std::strerror(errno)); }

// A child must not inherit what the test runner ignores or blocks (a script's
// background job starts with SIGINT ignored), or signal tests would lie.
void resetSignals()
{
    for (int s = 1; s < NSIG; ++s) signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

std::vector<char*> argv(std::vector<std::string>& words)
{
    std::vector<char*> v;
    v.reserve(words.size() + 1);
    for (auto& w : words) v.push_back(w.data());
    v.push_back(nullptr);
    return v;
}

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Windows vanish under the test's feet when their program exits; that is not an error here.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

Atom atom(Display* dpy, const char* name) { return XInternAtom(dpy, name, False); }

void setWmState(Display* dpy, Window w, long state)
{
    const long data[2] = {state, None};
    Atom wmState = atom(dpy, "WM_STATE");
    XChangeProperty(dpy, w, wmState, wmState, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(data), 2);
}

}  // namespace

namespace {
struct Wait {
    std::string what;
    std::chrono::steady_clock::time_point since;
    pid_t group = 0;
    std::string output;
};
// The waits under way, innermost last, and the children running, each with
// its folder; read by the thread that watches a case's bound.
std::mutex registry;
std::vector<Wait> waits;
struct Child {
    std::string program, dir;
};
std::map<pid_t, Child> children;

std::string tail(const std::string& text, size_t lines)
{
    size_t at = text.size();
    while (lines-- > 0 && at > 0) {
        const size_t nl = text.rfind('\n', at - 1);
        if (nl == std::string::npos) return text;
        at = nl;
    }
    return text.substr(at == 0 ? 0 : at + 1);
}
}  // namespace

Waiting::Waiting(std::string what)
{
    const std::lock_guard<std::mutex> hold(registry);
    waits.push_back({std::move(what), std::chrono::steady_clock::now(), 0, {}});
}
Waiting::~Waiting()
{
    const std::lock_guard<std::mutex> hold(registry);
    waits.pop_back();
}
void Waiting::group(pid_t pgid)
{
    const std::lock_guard<std::mutex> hold(registry);
    waits.back().group = pgid;
}
void Waiting::output(const std::string& more)
{
    const std::lock_guard<std::mutex> hold(registry);
    waits.back().output += more;
}

std::string waitingReport()
{
    const std::lock_guard<std::mutex> hold(registry);
    const auto now = std::chrono::steady_clock::now();
    std::string out;
    if (waits.empty()) out += "it was not in a wait of the X helper's (a step of its own, or a call that blocked)\n";
    for (auto w = waits.rbegin(); w != waits.rend(); ++w) {
        const auto s = std::chrono::duration_cast<std::chrono::seconds>(now - w->since).count();
        out += (w == waits.rbegin() ? "it was waiting for " : "  within a wait for ") + w->what + ", for " +
               std::to_string(s) + " s\n";
        if (!w->output.empty()) out += "  what that command printed, at its end:\n" + tail(w->output, 60) + "\n";
    }
    for (const auto& [pid, c] : children) {
        out += "still running: " + c.program + " (pid " + std::to_string(pid) + ")\n";
        for (const char* stream : {"stdout", "stderr"}) {
            const std::string text = slurp(c.dir + "/" + stream);
            if (!text.empty()) out += "  its " + std::string(stream) + ", at its end:\n" + tail(text, 30) + "\n";
        }
    }
    return out;
}

void endChildren()
{
    const std::lock_guard<std::mutex> hold(registry);
    for (const auto& w : waits)
        if (w.group > 0) kill(-w.group, SIGKILL);
    for (const auto& [pid, c] : children) kill(pid, SIGKILL);
}

bool waitFor(const std::function<bool()>& done, Duration timeout, Duration every)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(every);
    }
}

Display* connect(const char* display)
{
    Display* dpy = XOpenDisplay(display);
    if (dpy) XSetErrorHandler(ignoreXError);
    return dpy;
}

Server::Server(const std::string& screen, const std::vector<std::string>& extra)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) failErrno("pipe");
    // Made before the fork: the child may not allocate (Process's constructor says why).
    std::vector<std::string> words{"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", screen};
    words.insert(words.end(), extra.begin(), extra.end());
    auto v = argv(words);
    pid_ = fork();
    if (pid_ < 0) failErrno("fork");
    if (pid_ == 0) {
        resetSignals();
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // no server outlives a crashed test
        dup2(fds[1], 3);                   // -displayfd writes the number it chose here
        int devnull = open("/dev/null", O_RDWR);
        if (devnull < 0) _exit(126);
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        execvp(v[0], v.data());
        _exit(127);
    }
    close(fds[1]);
    const Waiting waiting("Xvfb to choose a display");
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (number.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<Duration>(deadline - std::chrono::steady_clock::now()).count();
        pollfd p{fds[0], POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
        char buf[16];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        number.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        fail("Xvfb did not start (is the xvfb package installed?)");
    }
    display_ = ":" + number.substr(0, number.find('\n'));
    dpy_ = connect(display_.c_str());
    if (!dpy_) fail("cannot connect to the test's own Xvfb at " + display_);
}

void Server::hang() { kill(pid_, SIGSTOP); }

void Server::crash()
{
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    // The test's own connection is dead too; Xlib would end the test on its next use.
    dpy_ = nullptr;
}

Server::Server(const Existing& existing) : display_(existing.display)
{
    if (!existing.authority.empty()) setenv("XAUTHORITY", existing.authority.c_str(), 1);
    dpy_ = connect(display_.c_str());
    if (!dpy_) fail("cannot connect to the X server at " + display_);
}

Server::~Server()
{
    if (dpy_) XCloseDisplay(dpy_);
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        if (!waitFor([&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; }, 10s)) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
}

std::string tempDir(const std::string& prefix)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + ".XXXXXX";
    if (!mkdtemp(tmpl.data())) failErrno("mkdtemp in " + tmpl);
    return tmpl;
}

// The test's ears: the sound device writes what it plays into a pipe, which
// is read at a card's pace (the pipe made small, so that the device waits
// for it as for a card), and each 20 ms is kept as sound or silence.
class Process::Ears {
public:
    static constexpr int kRate = 48000;
    explicit Ears(const std::string& path)
    {
        if (mkfifo(path.c_str(), 0600) != 0) failErrno("mkfifo " + path);
        // Read and write: the device's open does not wait for a reader, and
        // the pipe never ends, nor breaks under a device still writing.
        fd_ = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
        if (fd_ < 0) failErrno("open " + path);
        fcntl(fd_, F_SETPIPE_SZ, 4096);
        thread_ = std::thread([this] { listen(); });
    }
    ~Ears()
    {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    std::vector<Heard> heard() const
    {
        const std::lock_guard<std::mutex> hold(lock_);
        return heard_;
    }

private:
    static constexpr size_t kChunk = size_t{kRate / 50} * 4;  // 20 ms of two channels of 16 bits
    void listen()
    {
        using Clock = std::chrono::steady_clock;
        std::vector<char> chunk(kChunk);
        size_t filled = 0;
        Clock::time_point due = Clock::now();
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            const ssize_t n = read(fd_, chunk.data() + filled, kChunk - filled);
            if (n <= 0) continue;
            filled += static_cast<size_t>(n);
            if (filled < kChunk) continue;
            filled = 0;
            bool sound = false;
            for (size_t i = 0; i + 1 < kChunk && !sound; i += 2) {
                const auto lo = static_cast<uint8_t>(chunk[i]), hi = static_cast<uint8_t>(chunk[i + 1]);
                const int sample = static_cast<int16_t>(static_cast<uint16_t>(lo | hi << 8));
                sound = sample > 64 || sample < -64;
            }
            const Clock::time_point now = Clock::now();
            {
                const std::lock_guard<std::mutex> hold(lock_);
                heard_.push_back({now, sound});
            }
            // A card's pace; a device that stopped writing for a while starts it again.
            due = std::max(due, now - 100ms) + 20ms;
            std::this_thread::sleep_until(due);
        }
    }
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    mutable std::mutex lock_;
    std::vector<Heard> heard_;
    std::thread thread_;
};

std::vector<Process::Heard> Process::heard() const { return ears_ ? ears_->heard() : std::vector<Heard>{}; }

Process::Process(const Options& options)
{
    if (options.program.empty()) fail("Process: no program to run");
    crlf_ = options.crlfOutput;
    dir_ = tempDir("xharness");
    if (options.cwdName.empty() || options.cwdName.find('/') != std::string::npos)
        fail("Process: the working directory's name must be one path component, not '" + options.cwdName + "'");
    cwd_ = options.cwd.empty() ? dir_ + "/" + options.cwdName : options.cwd;
    const std::string cache = dir_ + "/cache", config = dir_ + "/config", runtime = dir_ + "/runtime";
    fs::create_directory(cwd_);
    fs::create_directory(cache);
    fs::create_directory(config);
    // A login's runtime folder, private to the child, as a session gives
    // one: without it, PulseAudio's client library (which a program's sound
    // or Wine's may load) makes a folder of its own in /tmp and leaves it.
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    const std::string outPath = dir_ + "/stdout", errPath = dir_ + "/stderr";
    // A sound device of the child's own, whatever this machine has (no card,
    // a card, a sound server or none): ALSA reads only a settings file whose
    // default is a null sink, behind the test's ears where it listens (not
    // the system's nor the user's, which name the machine's cards), and no
    // sound server is reached. What the child prints and does then holds on
    // any machine.
    const std::string alsaConfig = dir_ + "/alsa.conf";
    if (options.hear) {
        ears_ = std::make_unique<Ears>(dir_ + "/ears");
        std::ofstream(alsaConfig) << "pcm.!default { type plug slave { pcm { type file slave.pcm { type null } file \""
                                  << dir_ << "/ears\" format raw } format S16_LE rate " << Ears::kRate
                                  << " channels 2 } }\n";
    } else {
        std::ofstream(alsaConfig) << "pcm.!default { type null }\n";
    }
    const std::string noSoundServer = "unix:" + dir_ + "/no-sound-server";
    std::string program = options.program;
    const bool asNobody = options.readOnlyCwd && geteuid() == 0;
    if (asNobody) {
        // nobody may not reach the build folder (a checkout under a private
        // folder), so it runs a copy here, in folders it may read but not write.
        program = dir_ + "/" + fs::path(options.program).filename().string();
        fs::copy_file(options.program, program);
        // With the program's own files, which it finds beside it.
        const fs::path assets = fs::path(options.program).parent_path() / "assets";
        if (fs::is_directory(assets)) fs::copy(assets, dir_ + "/assets", fs::copy_options::recursive);
        fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
        if (chown(runtime.c_str(), 65534, 65534) != 0) failErrno("chown " + runtime);
    } else if (options.readOnlyCwd) {
        fs::permissions(cwd_, fs::perms::owner_read | fs::perms::owner_exec);
    }
    // The child's words and environment are made here: between fork and exec
    // it may not allocate, for another thread of the test may have held the
    // allocator's lock at the fork (a sanitizer's allocator then waits forever).
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (eq) vars[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
    }
    if (options.display)
        vars["DISPLAY"] = *options.display;
    else
        vars.erase("DISPLAY");
    // Mesa's shader cache, and any other cache, stays in the child's folder;
    // so do the settings a library writes (PulseAudio's, under Wine's sound).
    vars["XDG_CACHE_HOME"] = cache;
    vars["XDG_CONFIG_HOME"] = config;
    vars["ALSA_CONFIG_PATH"] = alsaConfig;
    vars["PULSE_SERVER"] = noSoundServer;
    vars["XDG_RUNTIME_DIR"] = runtime;
    if (asNobody) vars["HOME"] = "/nonexistent";
    for (const auto& e : options.env) {
        const auto eq = e.find('=');
        vars[e.substr(0, eq)] = eq == std::string::npos ? "" : e.substr(eq + 1);
    }
    std::vector<std::string> environment, words{program};
    for (const auto& [name, value] : vars) environment.emplace_back(name).append("=").append(value);
    words.insert(words.end(), options.args.begin(), options.args.end());
    auto envp = argv(environment), args = argv(words);
    int typed[2] = {-1, -1};
    if (options.input && pipe2(typed, O_CLOEXEC) != 0) failErrno("pipe");
    started_ = std::chrono::steady_clock::now();
    pid_ = fork();
    if (pid_ < 0) failErrno("fork");
    if (pid_ == 0) {
        resetSignals();
        if (chdir(cwd_.c_str()) != 0) _exit(126);
        int in = options.input ? typed[0] : open("/dev/null", O_RDONLY);
        int o = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || o < 0 || e < 0) _exit(126);
        dup2(in, 0);
        dup2(o, 1);
        dup2(e, 2);
        if (asNobody) {
            const gid_t nogroup = 65534;
            if (setgroups(1, &nogroup) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(125);
        }
        // The child dies with the test, even when the test crashes (set after
        // the change of user, which clears it).
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    if (options.input) {
        close(typed[0]);
        input_ = typed[1];
    }
    const std::lock_guard<std::mutex> hold(registry);
    children[pid_] = {program, dir_};
}

void Process::type(const std::string& text)
{
    if (input_ < 0) fail("Process::type: the process was started without Options::input");
    for (size_t at = 0; at < text.size();) {
        const ssize_t n = write(input_, text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) failErrno("write to the process's standard input");
        at += static_cast<size_t>(n);
    }
}

Process::~Process()
{
    if (input_ >= 0) close(input_);
    if (!reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    {
        const std::lock_guard<std::mutex> hold(registry);
        children.erase(pid_);
    }
    ears_.reset();
    std::error_code ignored;
    if (cwd_.rfind(dir_ + "/", 0) == 0) fs::permissions(cwd_, fs::perms::owner_all, ignored);
    // A process the child started may still be ending, and writing in its
    // folder (its GL cache, its settings): the folder goes once it can.
    std::error_code failed;
    waitFor(
        [&] {
            fs::remove_all(dir_, failed);
            return !failed;
        },
        10s, 50ms);
    if (failed) std::fprintf(stderr, "xharness: could not remove %s: %s\n", dir_.c_str(), failed.message().c_str());
}

std::optional<int> Process::waitExit(Duration timeout)
{
    const Waiting waiting("pid " + std::to_string(pid_) + " to exit");
    // A pidfd turns readable the moment the child exits, so the exit is seen at once, not at the next poll.
    // (Called through syscall: this glibc's <sys/pidfd.h> cannot be used from C++.)
    const int fd = reaped_ ? -1 : static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    if (fd >= 0) {
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, static_cast<int>(timeout.count()));
        close(fd);
        reap(WNOHANG);
    } else {
        waitFor([&] { return !running(); }, timeout);
    }
    return status_;
}

bool Process::running() { return !reaped_ && !reap(WNOHANG); }

bool Process::reap(int flags)
{
    if (reaped_) return true;
    int status = 0;
    rusage usage{};
    if (wait4(pid_, &status, flags, &usage) != pid_) return false;
    exited_ = std::chrono::steady_clock::now();
    reaped_ = true;
    {
        const std::lock_guard<std::mutex> hold(registry);
        children.erase(pid_);
    }
    peakRssKiB_ = usage.ru_maxrss;
    if (WIFEXITED(status)) status_ = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) signal_ = WTERMSIG(status);
    return true;
}

long Process::cpuTicks() const
{
    // Fields 14 and 15 of /proc/PID/stat, counted after the command name's closing parenthesis.
    const std::string stat = slurp("/proc/" + std::to_string(pid_) + "/stat");
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
}

long waitedForCpuMs(pid_t pid)
{
    // /proc/PID/task/TID/schedstat: time on a CPU, time waiting on a runqueue, timeslices (ns).
    long long waited = 0;
    std::error_code ignored;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ignored)) {
        std::istringstream stat(slurp(task.path().string() + "/schedstat"));
        long long ran = 0, wait = 0;
        if (stat >> ran >> wait) waited += wait;
    }
    return static_cast<long>(waited / 1000000);
}

long Process::waitedForCpuMs() const { return xh::waitedForCpuMs(pid_); }

long Process::rssKiB() const
{
    std::istringstream status(slurp("/proc/" + std::to_string(pid_) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

namespace {
std::string withoutCr(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}
}  // namespace

std::string Process::out() const { return crlf_ ? withoutCr(slurp(dir_ + "/stdout")) : slurp(dir_ + "/stdout"); }
std::string Process::err() const { return crlf_ ? withoutCr(slurp(dir_ + "/stderr")) : slurp(dir_ + "/stderr"); }

std::vector<std::string> Process::cwdEntries() const
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(cwd_)) names.push_back(e.path().filename().string());
    return names;
}

bool Image::savePng(const std::string& path) const
{
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = static_cast<png_uint_32>(width);
    img.height = static_cast<png_uint_32>(height);
    img.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> rgb;
    rgb.reserve(pixels.size() * 3);
    for (uint32_t p : pixels) {
        rgb.push_back(static_cast<unsigned char>(p >> 16));
        rgb.push_back(static_cast<unsigned char>(p >> 8));
        rgb.push_back(static_cast<unsigned char>(p));
    }
    return png_image_write_to_file(&img, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

std::optional<Image> Image::loadPng(const std::string& path)
{
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return std::nullopt;
    img.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr)) return std::nullopt;
    Image out;
    out.width = static_cast<int>(img.width);
    out.height = static_cast<int>(img.height);
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        out.pixels.push_back(uint32_t{rgb[i]} << 16 | uint32_t{rgb[i + 1]} << 8 | rgb[i + 2]);
    return out;
}

std::string windowName(Display* dpy, Window w)
{
    // _NET_WM_NAME holds the title in UTF-8, as the program gave it; WM_NAME
    // has it in Latin-1 where it fits (a title outside ASCII would not match).
    const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, w, XInternAtom(dpy, "_NET_WM_NAME", False), 0, 4096, False, utf8, &type, &format,
                           &count, &after, &data) == Success &&
        data) {
        std::string s(reinterpret_cast<char*>(data), count);
        XFree(data);
        if (type == utf8 && format == 8) return s;
    }
    char* name = nullptr;
    if (!XFetchName(dpy, w, &name) || !name) return {};
    std::string s(name);
    XFree(name);
    return s;
}

std::vector<Window> namedWindows(Display* dpy)
{
    std::vector<Window> found;
    std::function<void(Window)> walk = [&](Window w) {
        Window root, parent, *children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(dpy, w, &root, &parent, &children, &n)) return;
        for (unsigned i = 0; i < n; ++i) {
            if (!windowName(dpy, children[i]).empty()) found.push_back(children[i]);
            walk(children[i]);
        }
        if (children) XFree(children);
    };
    walk(DefaultRootWindow(dpy));
    return found;
}

bool viewable(Display* dpy, Window w)
{
    XWindowAttributes a;
    return XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable;
}

namespace {
Window parentOf(Display* dpy, Window w)
{
    Window root, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, w, &root, &parent, &children, &n)) return 0;
    if (children) XFree(children);
    return parent == root ? 0 : parent;
}
}  // namespace

Window findWindow(Display* dpy, const std::string& title, Duration timeout, pid_t pid)
{
    const Waiting waiting("a window titled \"" + title + "\"" + (pid ? " of pid " + std::to_string(pid) : ""));
    Window hit = 0;
    waitFor(
        [&] {
            std::vector<Window> hits;
            for (Window w : namedWindows(dpy))
                if (windowName(dpy, w) == title && viewable(dpy, w) &&
                    (!pid || property32(dpy, w, "_NET_WM_PID") == std::vector<long>{pid}))
                    hits.push_back(w);
            // A window manager's frame may carry the title too (mutter's
            // does): the window wanted is the innermost, the program's own.
            for (Window w : std::vector<Window>(hits))
                for (Window up = parentOf(dpy, w); up; up = parentOf(dpy, up))
                    hits.erase(std::remove(hits.begin(), hits.end(), up), hits.end());
            return !hits.empty() && (hit = hits.front()) != 0;
        },
        timeout, 10ms);
    return hit;
}

std::optional<unsigned long> pixelAt(Display* dpy, Window w, int x, int y)
{
    if (!viewable(dpy, w)) return std::nullopt;
    XImage* img = XGetImage(dpy, w, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!img) return std::nullopt;
    const unsigned long p = XGetPixel(img, 0, 0);
    XDestroyImage(img);
    return p;
}

Image capture(Display* dpy, Window w)
{
    XWindowAttributes a;
    Image out;
    if (!XGetWindowAttributes(dpy, w, &a)) return out;
    XImage* x =
        XGetImage(dpy, w, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
    if (!x) return out;
    // Scale each channel from the visual's own bit layout (24 or 16 bits deep) to 8 bits.
    auto channel = [](unsigned long pixel, unsigned long mask) -> uint32_t {
        if (!mask) return 0;
        int shift = 0;
        while (!((mask >> shift) & 1)) ++shift;
        const unsigned long max = mask >> shift;
        return static_cast<uint32_t>((((pixel & mask) >> shift) * 255 + max / 2) / max);
    };
    out.width = a.width;
    out.height = a.height;
    out.pixels.reserve(static_cast<size_t>(a.width) * a.height);
    for (int y = 0; y < a.height; ++y)
        for (int x0 = 0; x0 < a.width; ++x0) {
            const unsigned long p = XGetPixel(x, x0, y);
            out.pixels.push_back(channel(p, x->red_mask) << 16 | channel(p, x->green_mask) << 8 |
                                 channel(p, x->blue_mask));
        }
    XDestroyImage(x);
    return out;
}

Image firstFrame(Display* dpy, Window w, int x, int y, Duration timeout)
{
    Image img;
    waitFor(
        [&] {
            img = capture(dpy, w);
            return img.width > x && img.height > y && img.at(x, y) != 0;
        },
        timeout);
    return img;
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

Repaints::Repaints(Display* dpy, Window w) : dpy_(dpy)
{
    int errorBase = 0;
    if (!XDamageQueryExtension(dpy, &eventBase_, &errorBase)) fail("the X server has no DAMAGE extension");
    XWindowAttributes a;
    if (XGetWindowAttributes(dpy, w, &a)) windowPixels_ = static_cast<long>(a.width) * a.height;
    damage_ = XDamageCreate(dpy, w, XDamageReportRawRectangles);
    XSync(dpy, False);
}

Repaints::~Repaints()
{
    XDamageDestroy(dpy_, damage_);
    XSync(dpy_, False);
}

void Repaints::drain()
{
    // Only this counter's own events are taken from the queue, so another
    // counter on the same window, or minimise() waiting for its request,
    // still finds its own.
    struct Mine {
        int type;
        Damage damage;
    } mine{eventBase_ + XDamageNotify, damage_};
    auto isMine = [](Display*, XEvent* ev, XPointer arg) -> Bool {
        const auto* m = reinterpret_cast<const Mine*>(arg);
        return ev->type == m->type && reinterpret_cast<XDamageNotifyEvent*>(ev)->damage == m->damage;
    };
    XEvent ev;
    while (XCheckIfEvent(dpy_, &ev, isMine, reinterpret_cast<XPointer>(&mine))) {
        // A driver may put one frame in several strips, each reported on its
        // own: a frame is a window's worth of pixels put.
        const XRectangle& r = reinterpret_cast<XDamageNotifyEvent*>(&ev)->area;
        pixels_ += static_cast<long>(r.width) * r.height;
        for (; windowPixels_ > 0 && pixels_ >= windowPixels_; pixels_ -= windowPixels_) ++count_;
    }
}

int Repaints::seen()
{
    drain();
    return count_;
}

bool Repaints::waitFor(int n, Duration timeout)
{
    const Waiting waiting(std::to_string(n) + " more frames of the window (" + std::to_string(count_) + " seen)");
    const int target = count_ + n;
    return xh::waitFor(
        [&] {
            drain();
            return count_ >= target;
        },
        timeout);
}

void pressKey(Display* dpy, Window w, unsigned long keysym)
{
    XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
    const KeyCode code = XKeysymToKeycode(dpy, keysym);
    Repaints frames(dpy, w);
    XTestFakeKeyEvent(dpy, code, True, CurrentTime);
    XSync(dpy, False);
    // Held down across frames, as a finger would: a program that polls its
    // events once a frame misses a key pressed and released within one poll.
    // The third repaint after the press proves a whole poll ran after it; two
    // more give the margin. A busy server may show repaints the program drew
    // before it read the press, so the key is also held as long as a quick
    // finger holds it. A key that ends the run lets go of a window that is gone.
    const auto pressed = std::chrono::steady_clock::now();
    const Waiting waiting("five frames with the key held down");
    waitFor(
        [&] {
            return !viewable(dpy, w) || (frames.seen() >= 5 && std::chrono::steady_clock::now() - pressed >= 250ms);
        },
        kStartTimeout);
    XTestFakeKeyEvent(dpy, code, False, CurrentTime);
    XSync(dpy, False);
}

void requestClose(Display* dpy, Window w)
{
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = atom(dpy, "WM_PROTOCOLS");
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(atom(dpy, "WM_DELETE_WINDOW"));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, w, False, NoEventMask, &ev);
    XSync(dpy, False);
}

void minimise(Display* dpy, Window w)
{
    const Window root = DefaultRootWindow(dpy);
    XSelectInput(dpy, root, SubstructureNotifyMask);
    XIconifyWindow(dpy, w, DefaultScreen(dpy));
    XSync(dpy, False);
    struct Request {
        Atom changeState;
        Window w;
    } request{atom(dpy, "WM_CHANGE_STATE"), w};
    auto isRequest = [](Display*, XEvent* ev, XPointer arg) -> Bool {
        const auto* r = reinterpret_cast<const Request*>(arg);
        return ev->type == ClientMessage && ev->xclient.message_type == r->changeState && ev->xclient.window == r->w &&
               ev->xclient.data.l[0] == IconicState;
    };
    XEvent ev;
    const Waiting waiting("XIconifyWindow's WM_CHANGE_STATE request to reach the root");
    const bool asked =
        waitFor([&] { return XCheckIfEvent(dpy, &ev, isRequest, reinterpret_cast<XPointer>(&request)) == True; },
                kStartTimeout);
    XSelectInput(dpy, root, NoEventMask);
    if (!asked) throw std::runtime_error("XIconifyWindow's WM_CHANGE_STATE request never reached the root");
    XUnmapWindow(dpy, w);
    setWmState(dpy, w, IconicState);
    XSync(dpy, False);
}

void requestIconify(Display* dpy, Window w)
{
    XIconifyWindow(dpy, w, DefaultScreen(dpy));
    XSync(dpy, False);
}

namespace {
// An EWMH request about `w`, sent to the root as a pager or taskbar sends it.
void ewmhRequest(Display* dpy, Window w, const char* type, long l0, long l1)
{
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = atom(dpy, type);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = l0;
    ev.xclient.data.l[1] = l1;
    XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XSync(dpy, False);
}
}  // namespace

// Source indication 2: a pager, which a window manager obeys without question.
void requestActivate(Display* dpy, Window w) { ewmhRequest(dpy, w, "_NET_ACTIVE_WINDOW", 2, CurrentTime); }
void requestCloseByWm(Display* dpy, Window w) { ewmhRequest(dpy, w, "_NET_CLOSE_WINDOW", CurrentTime, 2); }

long wmState(Display* dpy, Window w)
{
    const auto state = property32(dpy, w, "WM_STATE");
    return state.empty() ? -1 : state[0];
}

void restore(Display* dpy, Window w)
{
    XMapWindow(dpy, w);
    setWmState(dpy, w, NormalState);
    XSync(dpy, False);
}

std::pair<int, int> position(Display* dpy, Window w)
{
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
    return {x, y};
}

void announceEwmh(Display* dpy, const std::vector<std::string>& supported, std::optional<WorkArea> area)
{
    const Window root = DefaultRootWindow(dpy);
    const Window check = XCreateSimpleWindow(dpy, root, -1, -1, 1, 1, 0, 0, 0);
    const Atom supporting = atom(dpy, "_NET_SUPPORTING_WM_CHECK");
    for (Window on : {root, check})
        XChangeProperty(dpy, on, supporting, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&check), 1);
    std::vector<Atom> atoms;
    atoms.reserve(supported.size());
    for (const auto& name : supported) atoms.push_back(atom(dpy, name.c_str()));
    XChangeProperty(dpy, root, atom(dpy, "_NET_SUPPORTED"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
    if (area) {
        const long desktop = 0, extents[4] = {area->x, area->y, area->width, area->height};
        XChangeProperty(dpy, root, atom(dpy, "_NET_CURRENT_DESKTOP"), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&desktop), 1);
        XChangeProperty(dpy, root, atom(dpy, "_NET_WORKAREA"), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(extents), 4);
    }
    XSync(dpy, False);
}

std::vector<long> property32(Display* dpy, Window w, const std::string& name)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> out;
    if (XGetWindowProperty(dpy, w, atom(dpy, name.c_str()), 0, 1024, False, AnyPropertyType, &type, &format, &count,
                           &after, &data) == Success &&
        data && format == 32) {
        // Xlib hands 32-bit items back as longs.
        const long* items = reinterpret_cast<const long*>(data);
        out.assign(items, items + count);
    }
    if (data) XFree(data);
    return out;
}

std::vector<std::string> atomNames(Display* dpy, Window w, const std::string& name)
{
    std::vector<std::string> out;
    for (long a : property32(dpy, w, name)) {
        char* n = XGetAtomName(dpy, static_cast<Atom>(a));
        out.emplace_back(n ? n : "");
        if (n) XFree(n);
    }
    return out;
}

}  // namespace xh
