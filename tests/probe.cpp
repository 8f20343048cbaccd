// Looks at a sketch that someone else started on $DISPLAY, as its user would:
// the window titled Vantorel shows the square, then Escape is pressed. The
// exit status is then the sketch's to give. tests/fresh.sh runs it inside
// pristine roots, beside a real make run. Usage: probe
#include <X11/keysym.h>

#include <cstdio>

#include "sketch_test.h"

int main()
{
    Display* dpy = xh::connect();
    if (!dpy) {
        std::fprintf(stderr, "probe: cannot open the display in DISPLAY\n");
        return 1;
    }
    // make run builds first: a fresh machine may take minutes to get there.
    const Window win = xh::findWindow(dpy, "Vantorel", std::chrono::minutes(20));
    if (!win) {
        std::fprintf(stderr, "probe: no window titled Vantorel appeared\n");
        return 1;
    }
    const std::string wrong = squareMismatch(firstFrame(dpy, win));
    if (!wrong.empty()) {
        std::fprintf(stderr, "probe: the window does not show the square: %s\n", wrong.c_str());
        return 1;
    }
    xh::pressKey(dpy, win, XK_Escape);
    std::printf("probe: the window shows the square; Escape sent\n");
    XCloseDisplay(dpy);
    return 0;
}
