// The session: built into the edit loop's program only (make run, make
// watch). Everything that reaches the program from outside (GLFW's input and
// window events, the gamepads, raylib's clock and the program's own reads of
// the wall clock, raylib's random seed) is recorded frame by frame into
// VANTOREL_SESSION. A program started with VANTOREL_REPLAY first runs the
// frames of that record again, as fast as its code runs them, with nothing
// presented and nothing waited for; then it goes on live, its clock going on
// from where the session was. The new code makes its state again from the
// same input, so nothing of the old program's memory is carried over.
//
// Under the tests (VANTOREL_CLOCK=frames) nothing is recorded: the clocks
// the program reads are the tests' own, one frame's time a frame, and a
// fixed date, so that frame N is the same in every run; VANTOREL_HOLD_AT
// names frames at which it stops, once the frame is shown, until the tests
// have looked (VANTOREL_HOLD_DIR/held).
//
// A play (make play) is a session recorded with VANTOREL_MARKS set: F12,
// raylib's screenshot key, marks the frame after it instead of reaching the
// program. On the tests' clock, VANTOREL_PLAY gives the program a play's
// input, frame by frame, each frame shown and none waited for, and holds at
// each marked frame; once its input is used up it says so
// (VANTOREL_HOLD_DIR/played), and the program goes on with no input.
//
// It sits between raylib and GLFW, and between the program and the C
// library, by the linker's --wrap (CMakeLists.txt names the functions):
// raylib's callbacks get GLFW's events through ours, and each read of a
// clock is answered here. A frame ends where raylib polls GLFW's events.
//
// On the page (make watch-web) the record is kept in the tab's
// sessionStorage, which outlives the reload that each save makes; a frame
// ends with EndDrawing, for the browser's events come between frames, and
// a replay does not give the frames back to the browser.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <math.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#define GLFW_INCLUDE_NONE
#include "GLFW/glfw3.h"
#include "raylib.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
// clang-format off: the page's side is JavaScript
// The page's record: what is written is kept by the page, and saved for the
// next load when the page goes (a reload), once the replay has gone live.
EM_JS(void, pageBegin, (void), {
    const key = "vantorel-session:" + location.pathname;
    const record = (Module.vantorelRecord = {chunks : [], live : false});
    addEventListener("pagehide", () => {
        if (!record.live || sessionStorage.getItem(key + ":fresh")) return;
        let text = "";
        for (const chunk of record.chunks)
            for (let i = 0; i < chunk.length; i += 8192) text += String.fromCharCode.apply(null, chunk.subarray(i, i + 8192));
        try {
            sessionStorage.setItem(key, btoa(text));
        } catch (e) {
            sessionStorage.removeItem(key);  // too large for the tab's storage: the next load starts fresh
        }
    });
});
EM_JS(void, pageAppend, (const void* bytes, size_t length), {
    Module.vantorelRecord.chunks.push(HEAPU8.slice(bytes, bytes + length));
});
EM_JS(void, pageCommit, (void), { Module.vantorelRecord.live = true; });
// The record the last load left, or its length: -1 when there is none. Enter
// in make watch-web's terminal, or FRESH=1, takes it away (watch/page.js).
EM_JS(double, pageRecordLength, (void), {
    const key = "vantorel-session:" + location.pathname;
    sessionStorage.removeItem(key + ":fresh");
    const text = sessionStorage.getItem(key);
    if (text === null) return -1;
    Module.vantorelLoaded = Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
    return Module.vantorelLoaded.length;
});
EM_JS(void, pageRecordCopy, (void* into), {
    HEAPU8.set(Module.vantorelLoaded, into);
    Module.vantorelLoaded = null;
});
// clang-format on
#endif

// The record: a header, then one block a frame (its length, then its
// events, each a kind byte and that kind's fields). A changed layout is a
// new version, which an older or newer build says it cannot read.
static const char kMagic[16] = "vantorel-session";
enum { kVersion = 2 };
enum Kind {
    // GLFW's events, in the order they came, given to raylib's callbacks
    K_KEY = 1,
    K_CHAR,
    K_BUTTON,
    K_CURSOR,
    K_SCROLL,
    K_ENTER,
    K_SIZE,
    K_FRAMEBUFFER,
    K_FOCUS,
    K_ICONIFY,
    K_MAXIMIZE,
    K_DROP,
    K_SCALE,
    K_POSITION,
    K_JOYSTICK,
    // what was read, answered in the same order
    K_CLOSE,
    K_PRESENT,
    K_GAMEPAD,
    K_GETTIME,
    K_FRAMETIME,
    K_FPS,
    K_TIME,
    K_CLOCK,
    K_TIMEOFDAY,
    K_SYSTEM_CLOCK,
    K_STEADY_CLOCK,
    K_MUSIC_TIME,
    // the frame's last reading of raylib's clock
    K_END,
    K_LAST
};

// What a frame's events are: raylib's callbacks, then the rest.
static int isEvent(int kind) { return kind >= K_KEY && kind <= K_JOYSTICK; }

// ---------------------------------------------------------------- state

// The frame the program is in, and its time into the session, for a crash's report (runtime/crash.c).
volatile long vantorel_session_frame, vantorel_session_ms;

enum Mode { OFF, LIVE, REPLAY, PLAY };
static enum Mode mode = OFF;
static int started;
static pthread_t mainThread;
static __thread int inGlfw;  // GLFW's own reads of the clock are its, not the program's

static int recordFd = -1;
static char recordPath[4096], recordTemporary[4112];
static unsigned char* frame;  // the frame being recorded
static size_t frameLength, frameCapacity;

static unsigned char* replayData;  // the whole record being replayed
static size_t replayLength;
static size_t* frames;              // each frame's offset in replayData
static size_t frameCount, current;  // current: the frame being replayed
static size_t cursor[K_LAST];       // where each kind's next answer is sought in the current frame
static double endBefore, endNow;    // raylib's clock at the end of the last frame, and of this one
static int swapped;
static struct timespec replayStart;
static double replayBound = 10;  // seconds before a replay that does not end goes live
static unsigned long overrun;    // reads past what the frame recorded

static double clockOffset;
static int audioReady;
static float masterVolume = 1.0f;
extern void __real_SetMasterVolume(float volume);  // live: raylib's clock goes on from where the session was
static void soundGoesLive(double at);
static int targetFps, targetFpsSet;

static GLFWwindow* window;
static GLFWkeyfun keyCallback;
static GLFWcharfun charCallback;
static GLFWmousebuttonfun buttonCallback;
static GLFWcursorposfun cursorCallback;
static GLFWscrollfun scrollCallback;
static GLFWcursorenterfun enterCallback;
static GLFWwindowsizefun sizeCallback;
#ifndef __EMSCRIPTEN__
static GLFWframebuffersizefun framebufferCallback;
#endif
static GLFWwindowfocusfun focusCallback;
static GLFWwindowiconifyfun iconifyCallback;
static GLFWdropfun dropCallback;
#ifndef __EMSCRIPTEN__
static GLFWwindowmaximizefun maximizeCallback;
static GLFWwindowcontentscalefun scaleCallback;
static GLFWwindowposfun positionCallback;
static GLFWjoystickfun joystickCallback;
#endif
static int lastWidth = -1, lastHeight = -1;
static int marking;     // F12 marks a frame of a play, and does not reach the program
static double lastEnd;  // the last frame's end, for the frame a program that ends leaves under way
// Whether a key event is a play's mark, which the program never sees.
static int isMark(int key) { return key == GLFW_KEY_F12 && (marking || mode == PLAY); }
// What the replay left held down, which is let go when it goes live: the
// person holds nothing in the new window.
static unsigned char keyHeld[GLFW_KEY_LAST + 1], buttonHeld[GLFW_MOUSE_BUTTON_LAST + 1];
static int keyScancode[GLFW_KEY_LAST + 1];
static int letGo;

static const char* sayAs(void)
{
    const char* as = getenv("VANTOREL_SAY_AS");
#ifdef __EMSCRIPTEN__
    return as && *as ? as : "watch-web";
#else
    return as && *as ? as : "session";
#endif
}
static void say(const char* format, ...)
{
    char line[1024];
    va_list list;
    va_start(list, format);
    vsnprintf(line, sizeof line, format, list);
    va_end(list);
#ifdef __EMSCRIPTEN__
    printf("%s: %s\n", sayAs(), line);  // the console's log: it is no error
    fflush(stdout);
#else
    fprintf(stderr, "%s: %s\n", sayAs(), line);
    fflush(stderr);
#endif
}

extern int __real_clock_gettime(clockid_t id, struct timespec* ts);
extern double __real_glfwGetTime(void);
extern void __real_SetTargetFPS(int fps);
static double seconds(const struct timespec* from)
{
    struct timespec now;
    __real_clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)(now.tv_sec - from->tv_sec) + (double)(now.tv_nsec - from->tv_nsec) / 1e9;
}

// ---------------------------------------------------------------- the record

// Room is kept for a frame's end, which a crash's report writes without
// allocating (vantorel_session_crashed).
enum { kEndRoom = 1 + sizeof(double) };
static void put(const void* bytes, size_t length)
{
    if (recordFd < 0) return;
    if (frameLength + length + kEndRoom > frameCapacity) {
        size_t capacity = frameCapacity ? frameCapacity * 2 : 4096;
        while (capacity < frameLength + length + kEndRoom) capacity *= 2;
        unsigned char* grown = realloc(frame, capacity);
        if (!grown) return;
        frame = grown;
        frameCapacity = capacity;
    }
    memcpy(frame + frameLength, bytes, length);
    frameLength += length;
}
static void putKind(int kind)
{
    unsigned char k = (unsigned char)kind;
    put(&k, 1);
}
#define PUT(value) put(&(value), sizeof(value))

static void writeAll(const void* bytes, size_t length)
{
#ifdef __EMSCRIPTEN__
    if (recordFd >= 0) pageAppend(bytes, length);
    return;
#endif
    const unsigned char* p = bytes;
    while (length > 0 && recordFd >= 0) {
        ssize_t n = write(recordFd, p, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            say("could not write the session to %s (%s); it is not recorded from here on", recordPath, strerror(errno));
            close(recordFd);
            recordFd = -1;
            return;
        }
        p += n;
        length -= (size_t)n;
    }
}

// A frame's check (FNV-1a): a damaged record is told from one that only looks odd.
static uint32_t check(const unsigned char* p, size_t length)
{
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < length; i++) h = (h ^ p[i]) * 16777619u;
    return h;
}

// Each frame is kept as it ends (its length, its check, its events), and
// what is kept is written every 50 ms: a write a frame was most of what the
// record cost. A crash's report writes what is kept, then the frame it
// crashed in, as far as it went, so that a replay of the session reaches
// the crash; a kill (a new build's) loses at most the last 50 ms.
static unsigned char* kept;
static size_t keptLength, keptCapacity;
static struct timespec lastWrite;
static void flushKept(void)
{
    if (keptLength) writeAll(kept, keptLength);
    keptLength = 0;
    __real_clock_gettime(CLOCK_MONOTONIC, &lastWrite);
}
static void endFrame(double end)
{
    lastEnd = end;
    vantorel_session_frame++;
    vantorel_session_ms = (long)(end * 1000);
    putKind(K_END);
    PUT(end);
    uint32_t head[2] = {(uint32_t)frameLength, check(frame, frameLength)};
    size_t need = keptLength + sizeof head + frameLength;
    if (recordFd >= 0 && need > keptCapacity) {
        size_t capacity = keptCapacity ? keptCapacity : 16384;
        while (capacity < need) capacity *= 2;
        unsigned char* grown = realloc(kept, capacity);
        if (grown) {
            kept = grown;
            keptCapacity = capacity;
        } else {
            flushKept();
        }
    }
    if (recordFd >= 0 && keptLength + sizeof head + frameLength <= keptCapacity) {
        memcpy(kept + keptLength, head, sizeof head);
        memcpy(kept + keptLength + sizeof head, frame, frameLength);
        keptLength += sizeof head + frameLength;
    }
    frameLength = 0;
#ifdef __EMSCRIPTEN__
    flushKept();  // to the page's memory: the page saves what it has when it goes
#else
    if (keptLength && seconds(&lastWrite) >= 0.05) flushKept();
#endif
}

// The frame the program crashed in, for make replay (runtime/crash.c calls
// it from its handler): write(2) alone, and no allocation.
void vantorel_session_crashed(void)
{
    if (recordFd < 0 || mode != LIVE) return;
    if (keptLength) (void)!write(recordFd, kept, keptLength);
    keptLength = 0;
    if (!frame) return;
    double end = __real_glfwGetTime() - clockOffset;
    frame[frameLength] = K_END;
    memcpy(frame + frameLength + 1, &end, sizeof end);
    size_t length = frameLength + kEndRoom;
    uint32_t head[2] = {(uint32_t)length, check(frame, length)};
    if (write(recordFd, head, sizeof head) == (ssize_t)sizeof head) (void)!write(recordFd, frame, length);
}

// A program that ends by itself leaves its whole session, to the frame it
// ended in: a play ended with Escape has the key in it.
__attribute__((destructor)) static void finish(void)
{
    if (recordFd < 0) return;
    if (mode == LIVE && frameLength) endFrame(lastEnd);
    flushKept();
}

static void openRecord(void)
{
#ifdef __EMSCRIPTEN__
    pageBegin();
    recordFd = 0;
    strcpy(recordPath, "the page's session");
#else
    const char* path = getenv("VANTOREL_SESSION");
    if (!path || !*path || strlen(path) >= sizeof recordPath) return;
    strcpy(recordPath, path);
    // Written beside it, and put in its place when the replay is done: a
    // replay that crashes leaves the record it replayed as it was.
    snprintf(recordTemporary, sizeof recordTemporary, "%s.new", recordPath);
    recordFd = open(recordTemporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (recordFd < 0) {
        say("could not write the session to %s (%s); it is not recorded", recordTemporary, strerror(errno));
        return;
    }
#endif
    uint32_t header[2] = {kVersion, 0};
    writeAll(kMagic, sizeof kMagic);
    writeAll(header, sizeof header);
}
static void commitRecord(void)
{
    flushKept();
#ifdef __EMSCRIPTEN__
    pageCommit();
    return;
#endif
    if (recordFd >= 0 && rename(recordTemporary, recordPath) != 0)
        say("could not put the session in %s (%s)", recordPath, strerror(errno));
}

// ---------------------------------------------------------------- reading a record

// The size of a kind's fields; a drop's is its own (a count, then lengths and names).
static long fieldSize(int kind)
{
    switch (kind) {
    case K_KEY:
    case K_BUTTON:
        return 4 * 4;
    case K_CHAR:
    case K_ENTER:
    case K_FOCUS:
    case K_ICONIFY:
    case K_MAXIMIZE:
    case K_CLOSE:
    case K_FPS:
        return 4;
    case K_CURSOR:
    case K_SCROLL:
        return 2 * 8;
    case K_SIZE:
    case K_FRAMEBUFFER:
    case K_POSITION:
    case K_JOYSTICK:
        return 2 * 4;
    case K_SCALE:
        return 2 * 4;
    case K_PRESENT:
        return 2 * 4;
    case K_GAMEPAD:
        return 2 * 4 + 15 + 6 * 4;
    case K_GETTIME:
    case K_END:
        return 8;
    case K_FRAMETIME:
    case K_MUSIC_TIME:
        return 4;
    case K_TIME:
    case K_SYSTEM_CLOCK:
    case K_STEADY_CLOCK:
        return 8;
    case K_CLOCK:
        return 4 + 2 * 8;
    case K_TIMEOFDAY:
        return 2 * 8;
    default:
        return -1;
    }
}

// The length of the event at p (its kind byte included), or 0 if it is not one.
static size_t eventLength(const unsigned char* p, size_t left)
{
    if (left < 1) return 0;
    if (p[0] == K_DROP) {
        uint32_t count;
        if (left < 1 + sizeof count) return 0;
        memcpy(&count, p + 1, sizeof count);
        size_t at = 1 + sizeof count;
        for (uint32_t i = 0; i < count; i++) {
            uint32_t n;
            if (left - at < sizeof n) return 0;
            memcpy(&n, p + at, sizeof n);
            at += sizeof n;
            if (n == 0 || left - at < n || p[at + n - 1] != '\0') return 0;
            at += n;
        }
        return at;
    }
    long size = fieldSize(p[0]);
    if (size < 0 || left - 1 < (size_t)size) return 0;
    return 1 + (size_t)size;
}

// Reads and checks the whole record before anything of it is used: one it
// cannot read is said, and the program starts fresh.
static int readRecord(const char* path)
{
#ifdef __EMSCRIPTEN__
    double pageLength = pageRecordLength();
    if (pageLength < 0) return 0;
    size_t length = (size_t)pageLength, got = length;
    unsigned char* data = malloc(length ? length : 1);
    if (data) pageRecordCopy(data);
#else
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) say("could not read the session in %s (%s); starting fresh", path, strerror(errno));
        return 0;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        say("%s is not a session record; starting fresh", path);
        close(fd);
        return 0;
    }
    size_t length = (size_t)st.st_size, got = 0;
    unsigned char* data = malloc(length ? length : 1);
    while (data && got < length) {
        ssize_t n = read(fd, data + got, length - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += (size_t)n;
    }
    close(fd);
#endif
    const char* fault = NULL;
    uint32_t version = 0;
    if (!data || got != length)
        fault = "it could not be read whole";
    else if (length < sizeof kMagic + 8 || memcmp(data, kMagic, sizeof kMagic) != 0)
        fault = "it is not a session record";
    else {
        memcpy(&version, data + sizeof kMagic, sizeof version);
        if (version != kVersion) fault = "it was written by another version of the record";
    }
    size_t count = 0, capacity = 0;
    size_t* offsets = NULL;
    size_t at = sizeof kMagic + 8;
    while (!fault && at < length) {
        uint32_t head[2], n;
        if (length - at < sizeof head) {
            fault = "it is cut short";
            break;
        }
        memcpy(head, data + at, sizeof head);
        n = head[0];
        at += sizeof head;
        if (length - at < n) {
            fault = "it is cut short";
            break;
        }
        if (check(data + at, n) != head[1]) {
            fault = "it is damaged";
            break;
        }
        // Each event whole, and the frame ends with raylib's clock.
        size_t e = 0, last = 0;
        while (e < n) {
            size_t l = eventLength(data + at + e, n - e);
            if (l == 0) break;
            last = e;
            e += l;
        }
        if (e != n || n == 0 || data[at + last] != K_END) {
            fault = "it is damaged";
            break;
        }
        if (count == capacity) {
            capacity = capacity ? capacity * 2 : 1024;
            size_t* grown = realloc(offsets, capacity * sizeof *offsets);
            if (!grown) {
                fault = "it is too large to read";
                break;
            }
            offsets = grown;
        }
        offsets[count++] = at - sizeof head;
        at += n;
    }
    if (fault) {
        if (version != kVersion && version != 0 && !strcmp(fault, "it was written by another version of the record"))
            say("the session in %s was written by another version of its format (%u, this build reads %d); starting "
                "fresh",
                path, version, kVersion);
        else
            say("the session in %s could not be replayed: %s; starting fresh", path, fault);
        free(data);
        free(offsets);
        return 0;
    }
    replayData = data;
    replayLength = length;
    frames = offsets;
    frameCount = count;
    return count > 0;
}

static const unsigned char* frameStart(size_t index, uint32_t* length)
{
    memcpy(length, replayData + frames[index], sizeof *length);
    return replayData + frames[index] + 2 * sizeof *length;
}

// The next event of this kind in the current frame, from where the last one
// was found; NULL when the frame has no more.
static const unsigned char* next(int kind)
{
    uint32_t length;
    const unsigned char* p = frameStart(current, &length);
    size_t at = cursor[kind];
    while (at < length) {
        size_t l = eventLength(p + at, length - at);
        if (p[at] == kind) {
            cursor[kind] = at + l;
            return p + at + 1;
        }
        at += l;
    }
    cursor[kind] = length;
    return NULL;
}
static double frameEnd(size_t index)
{
    uint32_t length;
    const unsigned char* p = frameStart(index, &length);
    double end;
    memcpy(&end, p + length - sizeof end, sizeof end);
    return end;
}

// ---------------------------------------------------------------- going live

// What the replayed frames print was printed in the session already: it is
// not printed again. (A crash's report has a file of its own.)
static int savedOut = -1, savedErr = -1;
static void quiet(void)
{
#ifdef __EMSCRIPTEN__
    return;  // the page's console: what the replay prints is printed again
#endif
    fflush(NULL);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    savedOut = fcntl(1, F_DUPFD_CLOEXEC, 3);
    savedErr = fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (null >= 0 && savedOut >= 0 && savedErr >= 0) {
        dup2(null, 1);
        dup2(null, 2);
    }
    if (null >= 0) close(null);
}
static void loud(void)
{
#ifdef __EMSCRIPTEN__
    return;
#endif
    fflush(NULL);
    if (savedOut >= 0) dup2(savedOut, 1), close(savedOut);
    if (savedErr >= 0) dup2(savedErr, 2), close(savedErr);
    savedOut = savedErr = -1;
}

static void goLive(const char* why)
{
    if (mode != REPLAY) return;
    letGo = 1;  // at the next poll, the first live one
    loud();
    double took = seconds(&replayStart);
    size_t replayed = current;
    double at = endNow;
    mode = LIVE;
    // The clock goes on from where the session was; the first live frame is one frame long.
    clockOffset = __real_glfwGetTime() - at;
    if (audioReady) __real_SetMasterVolume(masterVolume);
    soundGoesLive(at);
    if (targetFpsSet) __real_SetTargetFPS(targetFps);
    // A window the session had resized is that size again.
    if (window && lastWidth > 0 && lastHeight > 0) {
        int w, h;
        glfwGetWindowSize(window, &w, &h);
        if (w != lastWidth || h != lastHeight) glfwSetWindowSize(window, lastWidth, lastHeight);
    }
    commitRecord();
    char count[32], *p = count + sizeof count;
    *--p = '\0';
    size_t n = replayed, digits = 0;
    do {
        if (digits && digits % 3 == 0) *--p = ',';
        *--p = (char)('0' + n % 10);
        n /= 10;
        digits++;
    } while (n);
    if (why)
        say("the replay was cut off after %.1f s, at %s of its %zu frames (%.1f s into the session): %s; it goes on "
            "live from there",
            took, p, frameCount, at, why);
    else if (took >= 1)
        say("replayed your session (%.1f s, %s frames) in %.1f s; a long session is slow to replay: press Enter here "
            "to start fresh",
            at, p, took);
    else
        say("replayed your session (%.1f s, %s frames) in %.0f ms", at, p, took * 1000);
    free(replayData);
    free(frames);
    replayData = NULL;
    frames = NULL;
}

// A replay that no longer ends (the new code waits, in a frame, for what the
// session never gave it), or a session too long to replay in the bound, goes
// live once the replay has run past it.
static void checkBound(void)
{
    if (mode == REPLAY && (++overrun & 1023) == 0 && seconds(&replayStart) > replayBound) {
        goLive("the new code waits for what the session never gave it");
    }
}

// ---------------------------------------------------------------- the tests' clock

static int fixedClock;
static double fixedDt = 1.0 / 60, fixedNow;
static long fixedFrames;
static const int64_t kFixedDate = 1767225600;  // 2026-01-01 00:00 UTC
static const double kFixedUptime = 1000;       // what a steady clock reads at the first frame
static long holdAt[256];
static int holdCount;
static char holdDir[4096];

static int isWallClock(clockid_t id) { return id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE || id == CLOCK_TAI; }

// A held frame: shown, and on the X server (the driver's last request
// answered), then still until the tests take VANTOREL_HOLD_DIR/held away.
extern void* glfwGetX11Display(void);
static void hold(long n)
{
#ifdef __EMSCRIPTEN__
    (void)n;
    return;
#endif
    int i = 0;
    while (i < holdCount && holdAt[i] != n) i++;
    if (i == holdCount || !holdDir[0]) return;
    static int (*sync)(void*, int);
    if (!sync) {
        void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
        if (x11) sync = (int (*)(void*, int))dlsym(x11, "XSync");
    }
    void* display = glfwGetX11Display();
    if (sync && display) sync(display, 0);
    char path[4200], temporary[4210];
    snprintf(path, sizeof path, "%s/held", holdDir);
    snprintf(temporary, sizeof temporary, "%s/held.new", holdDir);
    FILE* f = fopen(temporary, "w");
    if (!f) return;
    fprintf(f, "%ld %.3f\n", n, fixedNow);
    fclose(f);
    rename(temporary, path);
    struct timespec since, pause = {0, 1000000};
    __real_clock_gettime(CLOCK_MONOTONIC, &since);
    while (access(path, F_OK) == 0 && seconds(&since) < 120) nanosleep(&pause, NULL);
}

static void startClock(void)
{
    fixedClock = 1;
    const char* dir = getenv("VANTOREL_HOLD_DIR");
    if (dir && strlen(dir) < sizeof holdDir) strcpy(holdDir, dir);
    const char* at = getenv("VANTOREL_HOLD_AT");
    while (at && *at && holdCount < (int)(sizeof holdAt / sizeof *holdAt)) {
        char* end;
        long n = strtol(at, &end, 10);
        if (end == at) break;
        holdAt[holdCount++] = n;
        at = end + strspn(end, " ,");
    }
    // A play: its input, and a hold at each frame it marked.
    const char* play = getenv("VANTOREL_PLAY");
    if (!play || !*play || !readRecord(play)) return;
    mode = PLAY;
    current = 0;
    memset(cursor, 0, sizeof cursor);
    for (size_t k = 0; k < frameCount; k++) {
        uint32_t length;
        const unsigned char* p = frameStart(k, &length);
        for (size_t e = 0; e < length; e += eventLength(p + e, length - e)) {
            int32_t key[4];
            if (p[e] != K_KEY) continue;
            memcpy(key, p + e + 1, sizeof key);
            if (key[0] == GLFW_KEY_F12 && key[2] == GLFW_PRESS && holdCount < (int)(sizeof holdAt / sizeof *holdAt))
                holdAt[holdCount++] = (long)k + 1;
        }
    }
}

// A play's input used up: said once, for the tests to judge how it ends.
static void played(void)
{
    static int said;
    if (said || !holdDir[0]) return;
    said = 1;
    char path[4200];
    snprintf(path, sizeof path, "%s/played", holdDir);
    FILE* f = fopen(path, "w");
    if (f) {
        fprintf(f, "%ld\n", fixedFrames);
        fclose(f);
    }
}

extern void __real_EndDrawing(void);
#ifdef __EMSCRIPTEN__
static void poll(void (*real)(void));
static void noPoll(void);
extern void __real_WaitForAnimationFrame(void);
static void silenceOpenedDevice(void);
#endif
void __wrap_EndDrawing(void)
{
    __real_EndDrawing();
#ifdef __EMSCRIPTEN__
    poll(noPoll);
#endif
    if (!fixedClock) return;
    fixedFrames++;
    fixedNow += fixedDt;
    hold(fixedFrames);
}

static void start(void)
{
    if (started) return;
    started = 1;
    mainThread = pthread_self();
    const char* marks = getenv("VANTOREL_MARKS");
    marking = marks && *marks;
    const char* clock = getenv("VANTOREL_CLOCK");
    if (clock && !strcmp(clock, "frames")) {
        startClock();
        return;  // nothing recorded; a play's input, or nothing, replayed
    }
    const char* bound = getenv("VANTOREL_REPLAY_BOUND");
    if (bound && atof(bound) > 0) replayBound = atof(bound);
#ifdef __EMSCRIPTEN__
    int replaying = readRecord("the page's session");
#else
    const char* replay = getenv("VANTOREL_REPLAY");
    int replaying = replay && *replay && readRecord(replay);
#endif
    openRecord();
    mode = replaying ? REPLAY : LIVE;
    if (mode == REPLAY) {
        current = 0;
        memset(cursor, 0, sizeof cursor);
        endBefore = 0;
        endNow = frameEnd(0);
    } else {
        commitRecord();
    }
}

// The program's own thread, outside GLFW: what it reads is the session's.
static int ours(void)
{
    start();
    return !inGlfw && pthread_equal(pthread_self(), mainThread);
}

// ---------------------------------------------------------------- GLFW's events

static void onKey(GLFWwindow* w, int key, int scancode, int action, int mods)
{
    if (mode >= REPLAY) return;  // a live key during a replay is not the session's
    int32_t v[4] = {key, scancode, action, mods};
    putKind(K_KEY);
    put(v, sizeof v);
    if (isMark(key)) {
        if (action == GLFW_PRESS) say("marked frame %ld (%.1f s into the play)", vantorel_session_frame + 1, lastEnd);
        return;
    }
    if (keyCallback) keyCallback(w, key, scancode, action, mods);
}
static void onChar(GLFWwindow* w, unsigned int codepoint)
{
    if (mode >= REPLAY) return;
    putKind(K_CHAR);
    PUT(codepoint);
    if (charCallback) charCallback(w, codepoint);
}
static void onButton(GLFWwindow* w, int button, int action, int mods)
{
    if (mode >= REPLAY) return;
    int32_t v[4] = {button, action, mods, 0};
    putKind(K_BUTTON);
    put(v, sizeof v);
    if (buttonCallback) buttonCallback(w, button, action, mods);
}
static void onCursor(GLFWwindow* w, double x, double y)
{
    if (mode >= REPLAY) return;
    double v[2] = {x, y};
    putKind(K_CURSOR);
    put(v, sizeof v);
    if (cursorCallback) cursorCallback(w, x, y);
}
static void onScroll(GLFWwindow* w, double x, double y)
{
    if (mode >= REPLAY) return;
    double v[2] = {x, y};
    putKind(K_SCROLL);
    put(v, sizeof v);
    if (scrollCallback) scrollCallback(w, x, y);
}
static void onEnter(GLFWwindow* w, int entered)
{
    if (mode >= REPLAY) return;
    putKind(K_ENTER);
    PUT(entered);
    if (enterCallback) enterCallback(w, entered);
}
static void onSize(GLFWwindow* w, int width, int height)
{
    if (mode >= REPLAY) return;
    int32_t v[2] = {width, height};
    putKind(K_SIZE);
    put(v, sizeof v);
    lastWidth = width;
    lastHeight = height;
    if (sizeCallback) sizeCallback(w, width, height);
}
#ifndef __EMSCRIPTEN__
static void onFramebuffer(GLFWwindow* w, int width, int height)
{
    if (mode >= REPLAY) return;
    int32_t v[2] = {width, height};
    putKind(K_FRAMEBUFFER);
    put(v, sizeof v);
    if (framebufferCallback) framebufferCallback(w, width, height);
}
#endif
static void onFocus(GLFWwindow* w, int focused)
{
    if (mode >= REPLAY) return;
    putKind(K_FOCUS);
    PUT(focused);
    if (focusCallback) focusCallback(w, focused);
}
static void onIconify(GLFWwindow* w, int iconified)
{
    if (mode >= REPLAY) return;
    putKind(K_ICONIFY);
    PUT(iconified);
    if (iconifyCallback) iconifyCallback(w, iconified);
}
#ifndef __EMSCRIPTEN__
static void onMaximize(GLFWwindow* w, int maximized)
{
    if (mode >= REPLAY) return;
    putKind(K_MAXIMIZE);
    PUT(maximized);
    if (maximizeCallback) maximizeCallback(w, maximized);
}
#endif
static void onDrop(GLFWwindow* w, int count, const char** paths)
{
    if (mode >= REPLAY) return;
    uint32_t n = (uint32_t)count;
    putKind(K_DROP);
    PUT(n);
    for (int i = 0; i < count; i++) {
        uint32_t l = (uint32_t)strlen(paths[i]) + 1;
        PUT(l);
        put(paths[i], l);
    }
    if (dropCallback) dropCallback(w, count, paths);
}
#ifndef __EMSCRIPTEN__
static void onScale(GLFWwindow* w, float x, float y)
{
    if (mode >= REPLAY) return;
    float v[2] = {x, y};
    putKind(K_SCALE);
    put(v, sizeof v);
    if (scaleCallback) scaleCallback(w, x, y);
}
#endif
#ifndef __EMSCRIPTEN__
static void onPosition(GLFWwindow* w, int x, int y)
{
    if (mode >= REPLAY) return;
    int32_t v[2] = {x, y};
    putKind(K_POSITION);
    put(v, sizeof v);
    if (positionCallback) positionCallback(w, x, y);
}
#endif
#ifndef __EMSCRIPTEN__
static void onJoystick(int jid, int event)
{
    if (mode >= REPLAY) return;
    int32_t v[2] = {jid, event};
    putKind(K_JOYSTICK);
    put(v, sizeof v);
    if (joystickCallback) joystickCallback(jid, event);
}
#endif

// The replayed frame's events, to raylib's callbacks, in the order they came.
static void deliver(void)
{
    uint32_t length;
    const unsigned char* p = frameStart(current, &length);
    size_t at = 0;
    while (at < length) {
        size_t l = eventLength(p + at, length - at);
        const unsigned char* f = p + at + 1;
        int32_t i[4] = {0};
        double d[2] = {0};
        float s[2] = {0};
        (void)s;
        switch (p[at]) {
        case K_KEY:
            memcpy(i, f, 16);
            if (isMark(i[0])) break;
            if (i[0] >= 0 && i[0] <= GLFW_KEY_LAST) {
                keyHeld[i[0]] = i[2] != GLFW_RELEASE;
                keyScancode[i[0]] = i[1];
            }
            if (keyCallback) keyCallback(window, i[0], i[1], i[2], i[3]);
            break;
        case K_CHAR:
            memcpy(i, f, 4);
            if (charCallback) charCallback(window, (unsigned)i[0]);
            break;
        case K_BUTTON:
            memcpy(i, f, 16);
            if (i[0] >= 0 && i[0] <= GLFW_MOUSE_BUTTON_LAST) buttonHeld[i[0]] = i[1] != GLFW_RELEASE;
            if (buttonCallback) buttonCallback(window, i[0], i[1], i[2]);
            break;
        case K_CURSOR:
            memcpy(d, f, 16);
            if (cursorCallback) cursorCallback(window, d[0], d[1]);
            break;
        case K_SCROLL:
            memcpy(d, f, 16);
            if (scrollCallback) scrollCallback(window, d[0], d[1]);
            break;
        case K_ENTER:
            memcpy(i, f, 4);
            if (enterCallback) enterCallback(window, i[0]);
            break;
        case K_SIZE:
            memcpy(i, f, 8);
            lastWidth = i[0];
            lastHeight = i[1];
            if (sizeCallback) sizeCallback(window, i[0], i[1]);
            break;
#ifndef __EMSCRIPTEN__
        case K_FRAMEBUFFER:
            memcpy(i, f, 8);
            if (framebufferCallback) framebufferCallback(window, i[0], i[1]);
            break;
#endif
        case K_FOCUS:
            memcpy(i, f, 4);
            if (focusCallback) focusCallback(window, i[0]);
            break;
        case K_ICONIFY:
            memcpy(i, f, 4);
            if (iconifyCallback) iconifyCallback(window, i[0]);
            break;
#ifndef __EMSCRIPTEN__
        case K_MAXIMIZE:
            memcpy(i, f, 4);
            if (maximizeCallback) maximizeCallback(window, i[0]);
            break;
        case K_SCALE:
            memcpy(s, f, 8);
            if (scaleCallback) scaleCallback(window, s[0], s[1]);
            break;
        case K_POSITION:
            memcpy(i, f, 8);
            if (positionCallback) positionCallback(window, i[0], i[1]);
            break;
        case K_JOYSTICK:
            memcpy(i, f, 8);
            if (joystickCallback) joystickCallback(i[0], i[1]);
            break;
#endif
        case K_DROP: {
            uint32_t count;
            memcpy(&count, f, 4);
            const char** paths = calloc(count ? count : 1, sizeof *paths);
            size_t o = 4;
            for (uint32_t k = 0; k < count && paths; k++) {
                uint32_t n;
                memcpy(&n, f + o, 4);
                paths[k] = (const char*)f + o + 4;
                o += 4 + n;
            }
            if (paths && dropCallback) dropCallback(window, (int)count, paths);
            free(paths);
            break;
        }
        default:
            break;
        }
        // What is delivered is recorded again, for the next save's replay.
        if (isEvent(p[at])) put(p + at, l);
        at += l;
    }
}

// ---------------------------------------------------------------- the wrapped GLFW

#define CALLBACK_WRAP(Type, name, ours_, saved)                                                                        \
    Type __real_##name(GLFWwindow* w, Type callback);                                                                  \
    Type __wrap_##name(GLFWwindow* w, Type callback)                                                                   \
    {                                                                                                                  \
        start();                                                                                                       \
        window = w;                                                                                                    \
        Type previous = saved;                                                                                         \
        saved = callback;                                                                                              \
        __real_##name(w, callback ? ours_ : NULL);                                                                     \
        return previous;                                                                                               \
    }
CALLBACK_WRAP(GLFWkeyfun, glfwSetKeyCallback, onKey, keyCallback)
CALLBACK_WRAP(GLFWcharfun, glfwSetCharCallback, onChar, charCallback)
CALLBACK_WRAP(GLFWmousebuttonfun, glfwSetMouseButtonCallback, onButton, buttonCallback)
CALLBACK_WRAP(GLFWcursorposfun, glfwSetCursorPosCallback, onCursor, cursorCallback)
CALLBACK_WRAP(GLFWscrollfun, glfwSetScrollCallback, onScroll, scrollCallback)
CALLBACK_WRAP(GLFWcursorenterfun, glfwSetCursorEnterCallback, onEnter, enterCallback)
CALLBACK_WRAP(GLFWwindowsizefun, glfwSetWindowSizeCallback, onSize, sizeCallback)
#ifndef __EMSCRIPTEN__
CALLBACK_WRAP(GLFWframebuffersizefun, glfwSetFramebufferSizeCallback, onFramebuffer, framebufferCallback)
#endif
CALLBACK_WRAP(GLFWwindowfocusfun, glfwSetWindowFocusCallback, onFocus, focusCallback)
CALLBACK_WRAP(GLFWwindowiconifyfun, glfwSetWindowIconifyCallback, onIconify, iconifyCallback)
CALLBACK_WRAP(GLFWdropfun, glfwSetDropCallback, onDrop, dropCallback)
// (The page's raylib takes none of these, and its GLFW has no maximise or content scale.)
#ifndef __EMSCRIPTEN__
CALLBACK_WRAP(GLFWwindowmaximizefun, glfwSetWindowMaximizeCallback, onMaximize, maximizeCallback)
CALLBACK_WRAP(GLFWwindowcontentscalefun, glfwSetWindowContentScaleCallback, onScale, scaleCallback)
CALLBACK_WRAP(GLFWwindowposfun, glfwSetWindowPosCallback, onPosition, positionCallback)

#endif

#ifndef __EMSCRIPTEN__
GLFWjoystickfun __real_glfwSetJoystickCallback(GLFWjoystickfun callback);
GLFWjoystickfun __wrap_glfwSetJoystickCallback(GLFWjoystickfun callback)
{
    start();
    GLFWjoystickfun previous = joystickCallback;
    joystickCallback = callback;
    __real_glfwSetJoystickCallback(callback ? onJoystick : NULL);
    return previous;
}
#endif

// The end of a frame, and the start of the next.
static void played(void);
static void poll(void (*real)(void))
{
    start();
    if (mode == PLAY) {
        vantorel_session_frame++;
        inGlfw++;
        real();  // nobody plays in the tests' server: what comes is dropped
        inGlfw--;
        if (current + 1 < frameCount) {
            current++;
            memset(cursor, 0, sizeof cursor);
            deliver();
        } else {
            played();
        }
        return;
    }
    if (mode == REPLAY) {
        // The replay is timed from its first frame's end: the window's opening is not its.
        if (current == 0) {
#ifdef __EMSCRIPTEN__
            // From the browser's first frame on, not inside the page's start:
            // a crash in the replay is then the page's error, said as a crash.
            __real_WaitForAnimationFrame();
#endif
            __real_clock_gettime(CLOCK_MONOTONIC, &replayStart);
            quiet();
        }
        endFrame(endNow);
#ifdef __EMSCRIPTEN__
        silenceOpenedDevice();
#endif
        inGlfw++;
        real();  // the window stays alive; what came meanwhile is dropped (the callbacks above)
        inGlfw--;
        if (current + 1 >= frameCount) {
            goLive(NULL);
        } else {
            if ((current & 63) == 0 && seconds(&replayStart) > replayBound) {
                goLive("the session is too long to replay in that time: press Enter here to start fresh");
            }
            if (mode == REPLAY) {
                current++;
                memset(cursor, 0, sizeof cursor);
                endBefore = endNow;
                endNow = frameEnd(current);
                swapped = 0;
                deliver();
                return;
            }
        }
    } else {
        double end;
        inGlfw++;
        end = __real_glfwGetTime() - clockOffset;
        inGlfw--;
        endFrame(end);
    }
    // The first live frame: what the replay left held is let go, as events
    // of this frame, recorded as the rest.
    if (letGo) {
        letGo = 0;
        for (int k = 0; k <= GLFW_KEY_LAST; k++)
            if (keyHeld[k]) onKey(window, k, keyScancode[k], GLFW_RELEASE, 0);
        for (int b = 0; b <= GLFW_MOUSE_BUTTON_LAST; b++)
            if (buttonHeld[b]) onButton(window, b, GLFW_RELEASE, 0);
    }
    inGlfw++;
    real();
    inGlfw--;
}
#ifdef __EMSCRIPTEN__
// The page's events come from the browser between frames, when the program
// waits (emscripten_sleep); raylib polls no GLFW.
static void noPoll(void) {}
// A replay does not give its frames back to the browser: they run before
// the page shows one. (WindowShouldClose waits for the browser's next frame,
// patches/raylib-web-wait-for-animation-frames.patch.)
extern void __real_emscripten_sleep(unsigned int ms);
void __wrap_emscripten_sleep(unsigned int ms)
{
    start();
    if (mode != REPLAY) __real_emscripten_sleep(ms);
}
extern void __real_WaitForAnimationFrame(void);
void __wrap_WaitForAnimationFrame(void)
{
    start();
    if (mode != REPLAY) __real_WaitForAnimationFrame();
}
#else
void __real_glfwPollEvents(void);
void __wrap_glfwPollEvents(void) { poll(__real_glfwPollEvents); }
void __real_glfwWaitEvents(void);
void __wrap_glfwWaitEvents(void)
{
    // A minimised window waits for events; a replay never waits.
    poll(mode == REPLAY ? __real_glfwPollEvents : __real_glfwWaitEvents);
}
#endif

// raylib's own clock: in a replay, the frame's start until its buffers are
// swapped, then its end, so that each frame is as long as it was.
double __wrap_glfwGetTime(void)
{
    start();
    if (mode == REPLAY && !inGlfw) return swapped ? endNow : endBefore;
    inGlfw++;
    double t = __real_glfwGetTime() - clockOffset;
    inGlfw--;
    return t;
}

void __real_glfwSwapBuffers(GLFWwindow* w);
void __wrap_glfwSwapBuffers(GLFWwindow* w)
{
    start();
    if (mode == REPLAY) {
        swapped = 1;
        return;  // nothing of a replayed frame is shown
    }
    inGlfw++;
    __real_glfwSwapBuffers(w);
    inGlfw--;
}

#ifndef __EMSCRIPTEN__
int __real_glfwWindowShouldClose(GLFWwindow* w);
int __wrap_glfwWindowShouldClose(GLFWwindow* w)
{
    start();
    int32_t v;
    if (mode >= REPLAY) {
        const unsigned char* f = next(K_CLOSE);
        v = 0;
        if (f) memcpy(&v, f, 4);
    } else {
        v = __real_glfwWindowShouldClose(w);
    }
    putKind(K_CLOSE);
    PUT(v);
    return v;
}

int __real_glfwJoystickPresent(int jid);
int __wrap_glfwJoystickPresent(int jid)
{
    start();
    int32_t v[2] = {jid, 0};
    if (mode >= REPLAY) {
        const unsigned char* f;
        while ((f = next(K_PRESENT)) != NULL) {
            int32_t r[2];
            memcpy(r, f, 8);
            if (r[0] == jid) {
                v[1] = r[1];
                break;
            }
        }
    } else {
        v[1] = __real_glfwJoystickPresent(jid);
    }
    // The usual frame has none: only a gamepad that is there is recorded.
    if (v[1]) {
        putKind(K_PRESENT);
        put(v, sizeof v);
    }
    return v[1];
}

int __real_glfwGetGamepadState(int jid, GLFWgamepadstate* state);
int __wrap_glfwGetGamepadState(int jid, GLFWgamepadstate* state)
{
    start();
    int32_t v[2] = {jid, 0};
    if (mode >= REPLAY) {
        memset(state, 0, sizeof *state);
        const unsigned char* f;
        while ((f = next(K_GAMEPAD)) != NULL) {
            memcpy(v, f, 8);
            if (v[0] == jid) {
                memcpy(state->buttons, f + 8, 15);
                memcpy(state->axes, f + 8 + 15, 6 * 4);
                break;
            }
            v[1] = 0;
        }
        v[0] = jid;
    } else {
        v[1] = __real_glfwGetGamepadState(jid, state);
    }
    putKind(K_GAMEPAD);
    put(v, sizeof v);
    put(state->buttons, 15);
    put(state->axes, 6 * 4);
    return v[1];
}
#endif

// ---------------------------------------------------------------- raylib's, as the program reads them

// A value the program reads: in a replay, the next the frame recorded (the
// last again once they are used up); live, the real one. Either way it is
// recorded for the next replay.
#define READ(kind, type, fallback, live)                                                                               \
    do {                                                                                                               \
        if (mode == REPLAY) {                                                                                          \
            const unsigned char* f = next(kind);                                                                       \
            if (f)                                                                                                     \
                memcpy(&value, f, sizeof(type));                                                                       \
            else {                                                                                                     \
                value = (fallback);                                                                                    \
                checkBound();                                                                                          \
            }                                                                                                          \
        }                                                                                                              \
        if (mode != REPLAY) value = (live);                                                                            \
        last_##kind = value;                                                                                           \
        putKind(kind);                                                                                                 \
        PUT(value);                                                                                                    \
    } while (0)

extern double __real_GetTime(void);
static double last_K_GETTIME;
double __wrap_GetTime(void)
{
    if (!ours()) return __real_GetTime();
    if (fixedClock) return fixedNow;
    double value = 0;
    READ(K_GETTIME, double, swapped ? endNow : endBefore, __real_GetTime());
    return value;
}
extern float __real_GetFrameTime(void);
static float last_K_FRAMETIME;
float __wrap_GetFrameTime(void)
{
    if (!ours()) return __real_GetFrameTime();
    if (fixedClock) return fixedFrames ? (float)fixedDt : 0.0f;
    float value = 0;
    READ(K_FRAMETIME, float, (float)(endNow - endBefore), __real_GetFrameTime());
    return value;
}
extern int __real_GetFPS(void);
static int32_t last_K_FPS;
int __wrap_GetFPS(void)
{
    if (!ours()) return __real_GetFPS();
    if (fixedClock) return (int)lround(1 / fixedDt);
    int32_t value = 0;
    READ(K_FPS, int32_t, last_K_FPS, __real_GetFPS());
    return value;
}

// A replay has no frame cap; the program's own target holds again live.
void __wrap_SetTargetFPS(int fps)
{
    start();
    if (fixedClock && fps > 0) fixedDt = 1.0 / fps;
    targetFps = fps;
    targetFpsSet = 1;
    __real_SetTargetFPS(mode >= REPLAY ? 0 : fps);
}
extern void __real_WaitTime(double seconds);
void __wrap_WaitTime(double s)
{
    start();
    if (mode != REPLAY) __real_WaitTime(s);
}

// ---------------------------------------------------------------- the C library's clocks

extern time_t __real_time(time_t* t);
static int64_t last_K_TIME;
time_t __wrap_time(time_t* t)
{
    if (!ours()) return __real_time(t);
    if (fixedClock) {
        time_t fixed = (time_t)(kFixedDate + (int64_t)fixedNow);
        if (t) *t = fixed;
        return fixed;
    }
    int64_t value = 0;
    READ(K_TIME, int64_t, last_K_TIME, (int64_t)__real_time(NULL));
    if (t) *t = (time_t)value;
    return (time_t)value;
}

int __wrap_clock_gettime(clockid_t id, struct timespec* ts)
{
    if (!ours()) return __real_clock_gettime(id, ts);
    if (fixedClock) {
        double at = (isWallClock(id) ? (double)kFixedDate : kFixedUptime) + fixedNow;
        ts->tv_sec = (time_t)at;
        ts->tv_nsec = (long)((at - (double)ts->tv_sec) * 1e9);
        return 0;
    }
    unsigned char v[20];
    int32_t clock = (int32_t)id;
    int64_t s = 0, ns = 0;
    int found = 0;
    if (mode == REPLAY) {
        const unsigned char* f;
        while ((f = next(K_CLOCK)) != NULL) {
            int32_t c;
            memcpy(&c, f, 4);
            if (c == clock) {
                memcpy(&s, f + 4, 8);
                memcpy(&ns, f + 12, 8);
                found = 1;
                break;
            }
        }
        checkBound();
    }
    if (!found) {
        // Live, or read more often than the session did: the real clock, or a
        // replayed frame's end where the replay has run out of answers.
        struct timespec real;
        int r = __real_clock_gettime(id, &real);
        if (r != 0) return r;
        s = real.tv_sec;
        ns = real.tv_nsec;
    }
    memcpy(v, &clock, 4);
    memcpy(v + 4, &s, 8);
    memcpy(v + 12, &ns, 8);
    putKind(K_CLOCK);
    put(v, sizeof v);
    ts->tv_sec = (time_t)s;
    ts->tv_nsec = (long)ns;
    return 0;
}

extern int __real_gettimeofday(struct timeval* tv, void* zone);
typedef struct {
    int64_t s, us;
} TimeOfDay;
static TimeOfDay last_K_TIMEOFDAY;
int __wrap_gettimeofday(struct timeval* tv, void* zone)
{
    if (!ours() || !tv) return __real_gettimeofday(tv, zone);
    if (fixedClock) {
        double at = (double)kFixedDate + fixedNow;
        tv->tv_sec = (time_t)at;
        tv->tv_usec = (suseconds_t)((at - (double)tv->tv_sec) * 1e6);
        return 0;
    }
    TimeOfDay value = {0, 0};
    struct timeval real = {0, 0};
    if (mode != REPLAY) __real_gettimeofday(&real, zone);
    READ(K_TIMEOFDAY, TimeOfDay, last_K_TIMEOFDAY, ((TimeOfDay){real.tv_sec, real.tv_usec}));
    tv->tv_sec = (time_t)value.s;
    tv->tv_usec = (suseconds_t)value.us;
    return 0;
}

// std::chrono's clocks, as libstdc++ names them: a count of nanoseconds.
// Weak: a program in C links no libstdc++.
#ifndef __EMSCRIPTEN__
extern int64_t __real__ZNSt6chrono3_V212system_clock3nowEv(void) __attribute__((weak));
static int64_t last_K_SYSTEM_CLOCK;
int64_t __wrap__ZNSt6chrono3_V212system_clock3nowEv(void)
{
    if (!ours()) return __real__ZNSt6chrono3_V212system_clock3nowEv();
    if (fixedClock) return (int64_t)(((double)kFixedDate + fixedNow) * 1e9);
    int64_t value = 0;
    READ(K_SYSTEM_CLOCK, int64_t, last_K_SYSTEM_CLOCK, __real__ZNSt6chrono3_V212system_clock3nowEv());
    return value;
}
extern int64_t __real__ZNSt6chrono3_V212steady_clock3nowEv(void) __attribute__((weak));
static int64_t last_K_STEADY_CLOCK;
int64_t __wrap__ZNSt6chrono3_V212steady_clock3nowEv(void)
{
    if (!ours()) return __real__ZNSt6chrono3_V212steady_clock3nowEv();
    if (fixedClock) return (int64_t)((kFixedUptime + fixedNow) * 1e9);
    int64_t value = 0;
    READ(K_STEADY_CLOCK, int64_t, last_K_STEADY_CLOCK, __real__ZNSt6chrono3_V212steady_clock3nowEv());
    return value;
}
#endif

// A replay makes no sound: the device is silent until it goes live. (The
// page's linker cannot wrap InitAudioDevice beside SetMasterVolume: there,
// the device is silenced at the end of the frame that opened it, before
// the browser, which the replay does not yield to, mixes anything.)
#ifdef __EMSCRIPTEN__
static void silenceOpenedDevice(void)
{
    if (audioReady || !IsAudioDeviceReady()) return;
    audioReady = 1;
    __real_SetMasterVolume(0.0f);
}
#else
extern void __real_InitAudioDevice(void);
void __wrap_InitAudioDevice(void)
{
    start();
    __real_InitAudioDevice();
    audioReady = 1;
    if (mode == REPLAY) __real_SetMasterVolume(0.0f);
}
#endif
void __wrap_SetMasterVolume(float volume)
{
    start();
    masterVolume = volume;
    if (mode != REPLAY) __real_SetMasterVolume(volume);
}
extern float __real_GetMasterVolume(void);
float __wrap_GetMasterVolume(void)
{
    start();
    return audioReady ? masterVolume : __real_GetMasterVolume();
}

// Music and sounds play on the sound device's clock, which a replay does not
// wait for: each stream the program plays is followed here on the session's
// clock. While replaying, GetMusicTimePlayed reads where the session had it,
// and at the first live frame each stream is sought there.
typedef struct {
    Music music;           // as the program last passed it: its looping is the program's to change
    bool playing, paused;  // as raylib's own flags: a paused stream is still playing
    double position;       // seconds into the stream at `since`, on the session's clock
    double since;
    float pitch;
} Track;
static Track tracks[32];
static int trackCount;

static Track* track(Music music)
{
    if (!music.stream.buffer || !ours()) return NULL;
    for (int i = 0; i < trackCount; i++)
        if (tracks[i].music.stream.buffer == music.stream.buffer) {
            tracks[i].music = music;
            return &tracks[i];
        }
    if (trackCount == (int)(sizeof tracks / sizeof tracks[0])) return NULL;
    tracks[trackCount] = (Track){music, false, false, 0, 0, 1.0f};
    return &tracks[trackCount++];
}
// Where the stream is at `now`; one that has played to its end without
// looping has been stopped, as UpdateMusicStream stops it.
static double trackAt(const Track* t, double now, bool* ended)
{
    double p = t->position;
    if (t->playing && !t->paused) p += (now - t->since) * t->pitch;
    const double length = t->music.stream.sampleRate ? (double)t->music.frameCount / t->music.stream.sampleRate : 0;
    *ended = false;
    if (length > 0 && p >= length) {
        if (t->music.looping)
            p = fmod(p, length);
        else
            *ended = true, p = 0;
    }
    return p;
}
static void settle(Track* t)
{
    const double now = __wrap_glfwGetTime();
    bool ended;
    t->position = trackAt(t, now, &ended);
    if (ended) t->playing = t->paused = false;
    t->since = now;
}

// A sound the replay played is silent, but the device plays it at its own
// pace: one whose time was up on the session's clock is stopped at the
// first live frame, so that a sound of long ago is not heard after a save.
typedef struct {
    Sound sound;
    double ends;
} Sounded;
static Sounded sounded[64];
static int soundedCount;

extern void __real_PlaySound(Sound sound);
void __wrap_PlaySound(Sound sound)
{
    if (sound.stream.buffer && sound.stream.sampleRate && ours()) {
        int i = 0;
        while (i < soundedCount && sounded[i].sound.stream.buffer != sound.stream.buffer) i++;
        if (i < (int)(sizeof sounded / sizeof sounded[0])) {
            if (i == soundedCount) soundedCount++;
            sounded[i] = (Sounded){sound, __wrap_glfwGetTime() + (double)sound.frameCount / sound.stream.sampleRate};
        }
    }
    __real_PlaySound(sound);
}
static void forgetSound(Sound sound)
{
    for (int i = 0; sound.stream.buffer && i < soundedCount; i++)
        if (sounded[i].sound.stream.buffer == sound.stream.buffer) sounded[i--] = sounded[--soundedCount];
}
extern void __real_UnloadSound(Sound sound);
void __wrap_UnloadSound(Sound sound)
{
    forgetSound(sound);
    __real_UnloadSound(sound);
}
extern void __real_UnloadSoundAlias(Sound alias);
void __wrap_UnloadSoundAlias(Sound alias)
{
    forgetSound(alias);
    __real_UnloadSoundAlias(alias);
}

extern void __real_StopMusicStream(Music music);
extern void __real_SeekMusicStream(Music music, float position);
static void soundGoesLive(double at)
{
    for (int i = 0; i < soundedCount; i++)
        if (sounded[i].ends <= at && IsSoundPlaying(sounded[i].sound)) StopSound(sounded[i].sound);
    for (int i = 0; i < trackCount; i++) {
        Track* t = &tracks[i];
        bool ended;
        t->position = trackAt(t, at, &ended);
        t->since = at;
        if (ended) {
            t->playing = t->paused = false;
            __real_StopMusicStream(t->music);
        } else if (t->playing) {
            __real_SeekMusicStream(t->music, (float)t->position);
        }
    }
}

extern void __real_PlayMusicStream(Music music);
void __wrap_PlayMusicStream(Music music)
{
    Track* t = track(music);
    if (t) settle(t), t->playing = true, t->paused = false;
    __real_PlayMusicStream(music);
}
extern void __real_PauseMusicStream(Music music);
void __wrap_PauseMusicStream(Music music)
{
    Track* t = track(music);
    if (t) settle(t), t->paused = true;
    __real_PauseMusicStream(music);
}
extern void __real_ResumeMusicStream(Music music);
void __wrap_ResumeMusicStream(Music music)
{
    Track* t = track(music);
    if (t) settle(t), t->paused = false;
    __real_ResumeMusicStream(music);
}
void __wrap_StopMusicStream(Music music)
{
    Track* t = track(music);
    if (t) settle(t), t->playing = t->paused = false, t->position = 0;
    __real_StopMusicStream(music);
}
void __wrap_SeekMusicStream(Music music, float position)
{
    Track* t = track(music);
    if (t) settle(t), t->position = position;
    __real_SeekMusicStream(music, position);
}
extern void __real_SetMusicPitch(Music music, float pitch);
void __wrap_SetMusicPitch(Music music, float pitch)
{
    Track* t = track(music);
    if (t) settle(t), t->pitch = pitch;
    __real_SetMusicPitch(music, pitch);
}
extern void __real_UpdateMusicStream(Music music);
void __wrap_UpdateMusicStream(Music music)
{
    Track* t = track(music);
    __real_UpdateMusicStream(music);
    // Live, raylib stops a music played to its end, or one the device never played.
    if (t && mode != REPLAY && t->playing && !t->paused && !IsMusicStreamPlaying(music)) {
        settle(t);
        t->playing = false;
        t->position = 0;
    }
}
// Where a music is, as the device has played it, is read from outside: the
// replay answers what the session read, and where the new code asks more
// than it did, where the session's clock has the music.
extern float __real_GetMusicTimePlayed(Music music);
static float last_K_MUSIC_TIME;
float __wrap_GetMusicTimePlayed(Music music)
{
    Track* t = track(music);
    if (!t || fixedClock) return __real_GetMusicTimePlayed(music);
    bool ended;
    float value = 0;
    const double now = __wrap_glfwGetTime();
    READ(K_MUSIC_TIME, float, (float)trackAt(t, now, &ended), __real_GetMusicTimePlayed(music));
    // Where the device had it, which the music goes on from: a device that
    // plays ahead of the clock or behind it is followed.
    t->position = value;
    t->since = now;
    return value;
}
extern void __real_UnloadMusicStream(Music music);
void __wrap_UnloadMusicStream(Music music)
{
    for (int i = 0; music.stream.buffer && i < trackCount; i++)
        if (tracks[i].music.stream.buffer == music.stream.buffer) tracks[i--] = tracks[--trackCount];
    __real_UnloadMusicStream(music);
}

// Started before main, on its thread: the program's thread is the one whose reads are the session's.
__attribute__((constructor)) static void begin(void) { start(); }
