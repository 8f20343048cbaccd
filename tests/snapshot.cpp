// Writes the picture the README shows: the sketch's window as a real run under
// Xvfb puts it on screen. Usage: snapshot OUT.png
#include <X11/keysym.h>

#include <cstdio>

#include "sketch_test.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.png\n", argv[0]);
        return 2;
    }
    xh::Server server;
    xh::Process sketch(sketchOn(server.display()));
    const Window win = xh::findWindow(server.dpy(), kApproved.title);
    if (!win) {
        std::fprintf(stderr, "snapshot: the sketch opened no window:\n%s", sketch.out().c_str());
        return 1;
    }
    const xh::Image img = firstFrame(server.dpy(), win);
    if (const std::string wrong = approvedMismatch(img); !wrong.empty()) {
        std::fprintf(stderr, "snapshot: the window does not show the approved picture: %s\n", wrong.c_str());
        return 1;
    }
    xh::pressKey(server.dpy(), win, XK_Escape);
    if (!img.savePng(argv[1])) {
        std::fprintf(stderr, "snapshot: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("snapshot: wrote %s (%d x %d)\n", argv[1], img.width, img.height);
    return sketch.waitExit() == 0 ? 0 : 1;
}
