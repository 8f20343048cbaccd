// Looks at a program that someone else started on $DISPLAY, as its user
// would: its window, of the approved title, shows the approved picture
// (tests/approved/), or with --assets the machinery's sketch with its file
// (sketch_test.h) does, or with --title TITLE the machinery's sketch renamed
// (tests/machinery/rename.sh), whose WM_CLASS it prints; then each KEY named (an X
// keysym name, such as F12) is pressed in turn, then Escape, unless
// --no-escape leaves it running. The exit status is then the sketch's to
// give. tests/machinery/fresh.sh runs it inside pristine roots, beside a real make run,
// and tests/machinery/windows.sh beside an installed one. Usage: probe [--assets | --title TITLE] [--no-escape]
// [KEY...]
#include <X11/keysym.h>

#include <cstdio>

#include "sketch_test.h"
// After gtest (in sketch_test.h), which has a None of its own that X11's macro would replace.
#include <X11/Xutil.h>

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
    // --title TITLE: the machinery's sketch under another name.
    const bool renamed = argc > first + 1 && std::string(argv[first]) == "--title";
    const std::string title = renamed ? argv[first + 1] : assets ? kSketch.title : kApproved.title;
    first += renamed ? 2 : 0;
    if (!assets && !renamed && !kApproved.error.empty()) {
        std::fprintf(stderr, "probe: %s\n", kApproved.error.c_str());
        return 1;
    }
    // make run builds first: a fresh machine may take minutes to get there.
    const Window win = xh::findWindow(dpy, title, renamed ? xh::kStartTimeout : std::chrono::minutes(20));
    if (!win) {
        std::fprintf(stderr, "probe: no window titled %s appeared\n", title.c_str());
        return 1;
    }
    const std::string wrong = assets    ? fixture::mismatch(sketchFrame(dpy, win))
                              : renamed ? squareMismatch(sketchFrame(dpy, win))
                              : kApproved.clock.empty()
                                  ? approvedMismatch(firstFrame(dpy, win))
                                  : std::string();  // a frame of the tests' own clock is not one of this run's
    const char* shown = assets ? "the square and the fixture" : renamed ? "the square" : "the approved picture";
    if (!wrong.empty()) {
        std::fprintf(stderr, "probe: the window does not show %s: %s\n", shown, wrong.c_str());
        return 1;
    }
    // What a desktop matches a menu entry's StartupWMClass against.
    if (renamed) {
        XClassHint hint{};
        if (XGetClassHint(dpy, win, &hint) == 0) {
            std::fprintf(stderr, "probe: the window has no WM_CLASS\n");
            return 1;
        }
        std::printf("probe: WM_CLASS %s / %s\n", hint.res_name, hint.res_class);
        XFree(hint.res_name);
        XFree(hint.res_class);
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
    std::printf("probe: the window shows %s%s\n", shown, escape ? "; Escape sent" : "");
    XCloseDisplay(dpy);
    return 0;
}
