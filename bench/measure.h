// What the two benches share: the square's pixel as the X server holds it,
// and the median of a run's figures.
#pragma once

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "sketch.h"
#include "xharness.h"

namespace bench {

using Clock = std::chrono::steady_clock;

inline double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The pixel at the square's middle, as the server holds it; none while the window is not viewable.
inline std::optional<unsigned long> middle(Display* dpy, Window w)
{
    return xh::pixelAt(dpy, w, kSketch.middleX(), kSketch.middleY());
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace bench
