// A long run: unpaced frames, then minimise and restore again and again. Memory
// must stay flat and the square exact. make test runs a short variant; make soak
// the full one (VANTOREL_SOAK_SECONDS=60, VANTOREL_SOAK_CYCLES=10).
#include "sketch_test.h"

#include <X11/keysym.h>

#include <cstdlib>
#include <thread>

namespace {

int setting(const char* name, int fallback)
{
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

}  // namespace

using Soak = SketchTest;

TEST_F(Soak, MemoryStaysFlatAcrossFramesAndMinimisingAndTheSquareStaysExact)
{
    const int seconds = setting("VANTOREL_SOAK_SECONDS", 5);
    const int cycles = setting("VANTOREL_SOAK_CYCLES", 3);
    start();
    Display* dpy = server.dpy();
    ASSERT_TRUE(showsSquare(firstFrame(), "start"));

    // The first second holds raylib's and Mesa's one-off allocations; growth counts from there.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long base = sketch->rssKiB();
    long peak = base;
    for (int s = 1; s < seconds; ++s) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        peak = std::max(peak, sketch->rssKiB());
    }
    for (int i = 0; i < cycles; ++i) {
        xh::minimise(dpy, win);
        long before = -1;
        ASSERT_TRUE(xh::waitFor(
            [&] {
                const long now = sketch->cpuTicks();
                const bool still = now == before;
                before = now;
                return still;
            },
            xh::kStartTimeout, std::chrono::milliseconds(300)))
            << "cycle " << i << ": never idled";
        xh::restore(dpy, win);
        xh::Repaints repaints(dpy, win);
        ASSERT_TRUE(repaints.waitFor(20)) << "cycle " << i << ": not drawing after restore";
        peak = std::max(peak, sketch->rssKiB());
    }
    const long end = sketch->rssKiB();
    std::printf("resident after 1 s: %ld KiB, peak %ld KiB, at the end %ld KiB (%d s, %d cycles)\n", base, peak, end,
                seconds, cycles);
#ifndef SANITIZED  // AddressSanitizer's quarantine keeps freed memory on purpose
    EXPECT_LE(end - base, 1024) << "grew by " << end - base << " KiB";
    EXPECT_LE(peak - base, 1024) << "peaked " << peak - base << " KiB above the first second";
#endif
    EXPECT_TRUE(showsSquare(xh::capture(dpy, win), "end"));
    xh::pressKey(dpy, win, XK_Escape);
    EXPECT_EQ(sketch->waitExit(), 0);
}
