// The tests' own program that moves (walker.c), as the tests see it: where
// its square and its two marks are, and its square walked with the keys.
#pragma once

#include <optional>
#include <string>

#include "sketch_test.h"
// After GoogleTest: Xlib's None and Bool are macros.
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace walker {

using namespace std::chrono_literals;

inline constexpr const char* kTitle = "Walker";
inline constexpr unsigned long kRed = 0xBE2137, kGreen = 0x1EA05A;  // its square, and walker-green's
inline constexpr unsigned long kGray = 0x505050, kBlue = 0x0052AC;  // its two marks: DARKGRAY, DARKBLUE
inline constexpr int kSquareRow = 120, kGrayRow = 255, kBlueRow = 275, kStartX = 20;

// Where the first pixel of `colour` is on a row, or -1.
inline int leftmost(const xh::Image& img, int row, unsigned long colour)
{
    for (int x = 0; x < img.width; x++)
        if (img.at(x, row) == colour) return x;
    return -1;
}

struct Seen {
    int square = -1, gray = -1, blue = -1;
    bool operator==(const Seen& o) const { return square == o.square && gray == o.gray && blue == o.blue; }
};
inline std::string str(const Seen& s)
{
    return "square at " + std::to_string(s.square) + ", marks at " + std::to_string(s.gray) + " and " +
           std::to_string(s.blue);
}

// What the window shows, once the square is there in `colour` and has
// stood still for five looks.
inline std::optional<Seen> still(Display* dpy, Window w, unsigned long colour)
{
    const xh::Waiting waiting("the square to stand still in the window");
    Seen last;
    int same = 0;
    const bool ok = xh::waitFor(
        [&] {
            if (!xh::viewable(dpy, w)) return false;
            const xh::Image img = xh::capture(dpy, w);
            if (img.width == 0) return false;
            const Seen now{leftmost(img, kSquareRow, colour), leftmost(img, kGrayRow, kGray),
                           leftmost(img, kBlueRow, kBlue)};
            same = now == last && now.square >= 0 ? same + 1 : 0;
            last = now;
            return same >= 5;
        },
        60s, 20ms);
    if (!ok) return std::nullopt;
    return last;
}

inline void key(Display* dpy, unsigned long keysym, bool down)
{
    XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, keysym), down, CurrentTime);
    XSync(dpy, False);
}
// The right arrow held until the square, in `colour`, has walked past `x`.
inline bool walkPast(Display* dpy, Window w, int x, unsigned long colour = kRed)
{
    XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
    key(dpy, XK_Right, true);
    const xh::Waiting waiting("the square to walk past x = " + std::to_string(x));
    const bool walked = xh::waitFor(
        [&] {
            if (!xh::viewable(dpy, w)) return true;  // it may end on the way
            const xh::Image img = xh::capture(dpy, w);
            return img.width > 0 && leftmost(img, kSquareRow, colour) > x;
        },
        60s, 10ms);
    key(dpy, XK_Right, false);
    return walked;
}

}  // namespace walker
