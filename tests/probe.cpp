// Looks at a program that someone else started on $DISPLAY, as its user
// would: its window, of the approved title, shows the approved picture
// (tests/approved/), or with --assets the machinery's sketch with its file
// (sketch_test.h) does; then each KEY named (an X
// keysym name, such as F12) is pressed in turn, then Escape, unless
// --no-escape leaves it running. The exit status is then the sketch's to
// give. tests/machinery/fresh.sh runs it inside pristine roots, beside a real make run,
// and tests/machinery/windows.sh beside an installed one. Usage: probe [--assets] [--no-escape] [KEY...]
#include <X11/keysym.h>

#include <cstdio>

#include "sketch_test.h"

int main(int argc, char** argv)
{
    Display* dpy = xh::connect();
    if (!dpy) {
        std::fprintf(stderr, "probe: cannot open the display in DISPLAY\n");
        return 1;
    }
    // --assets: the machinery's sketch made someone's own with assets/fixture.png (sketch_test.h).
    int first = 1;
    const bool assets = argc > first && std::string(argv[first]) == "--assets";
    first += assets;
    if (!assets && !kApproved.error.empty()) {
        std::fprintf(stderr, "probe: %s\n", kApproved.error.c_str());
        return 1;
    }
    const std::string title = assets ? kSketch.title : kApproved.title;
    // make run builds first: a fresh machine may take minutes to get there.
    const Window win = xh::findWindow(dpy, title, std::chrono::minutes(20));
    if (!win) {
        std::fprintf(stderr, "probe: no window titled %s appeared\n", title.c_str());
        return 1;
    }
    const std::string wrong =
        assets ? fixture::mismatch(sketchFrame(dpy, win)) : approvedMismatch(firstFrame(dpy, win));
    if (!wrong.empty()) {
        std::fprintf(stderr, "probe: the window does not show %s: %s\n",
                     assets ? "the square and the fixture" : "the approved picture", wrong.c_str());
        return 1;
    }
    const bool escape = argc <= first || std::string(argv[first]) != "--no-escape";
    for (int i = escape ? first : first + 1; i < argc; ++i) {
        const KeySym key = XStringToKeysym(argv[i]);
        if (key == NoSymbol) {
            std::fprintf(stderr, "probe: %s names no key\n", argv[i]);
            return 2;
        }
        xh::pressKey(dpy, win, key);
        std::printf("probe: %s pressed\n", argv[i]);
    }
    if (escape) xh::pressKey(dpy, win, XK_Escape);
    std::printf("probe: the window shows %s%s\n", assets ? "the square and the fixture" : "the approved picture",
                escape ? "; Escape sent" : "");
    XCloseDisplay(dpy);
    return 0;
}
