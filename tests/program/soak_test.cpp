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
    ASSERT_TRUE(showsApproved(firstFrame(), "start"));

    // Resident memory, sampled every second and after each cycle. A leak is
    // growth that goes on, so memory may rise between two samples a couple of
    // times (a one-off late allocation: a shader cache write, a font of the
    // server's), but not again and again.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::vector<long> rss{sketch->rssKiB()};
    for (int s = 1; s < seconds; ++s) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        rss.push_back(sketch->rssKiB());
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
        rss.push_back(sketch->rssKiB());
    }
    constexpr long kNoise = 16;  // KiB: a few pages touched again
    int rises = 0;
    std::string samples;
    for (size_t i = 0; i < rss.size(); ++i) {
        if (i > 0 && rss[i] - rss[i - 1] > kNoise) ++rises;
        samples += std::to_string(rss[i]) + " ";
    }
    std::printf("resident KiB over %d s and %d cycles: %s(%d rises)\n", seconds, cycles, samples.c_str(), rises);
#ifndef SANITIZED  // AddressSanitizer's quarantine keeps freed memory on purpose
    EXPECT_LE(rises, 2) << "memory kept growing: " << samples;
    EXPECT_LE(rss.back() - rss.front(), 8 * 1024) << "grew by " << rss.back() - rss.front() << " KiB";
#endif
    EXPECT_TRUE(showsApproved(xh::capture(dpy, win), "end", kApproved.laterFrame));
    xh::pressKey(dpy, win, XK_Escape);
    EXPECT_EQ(sketch->waitExit(), 0);
}
