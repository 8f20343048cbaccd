// All of raylib from a program of one's own: the tour (tests/machinery/tour.cpp), built
// for the target under test, shows its text, its 3D view and its generated
// texture, goes on without a sound device, and ends on Escape.
#include "sketch_test.h"

#include <X11/keysym.h>

using Tour = SketchTest;

TEST_F(Tour, ShowsTextA3dViewAndAGeneratedTextureGoesOnWithoutSoundAndEndsOnEscape)
{
    startWith(programOn(VANTOREL_TOUR, server.display()), kSketch.title);
    // Until a whole frame is seen: a software driver may present one in strips.
    xh::Image seen;
    std::string why;
    xh::waitFor(
        [&] {
            seen = xh::capture(server.dpy(), win);
            return (why = tourMismatch(seen)).empty();
        },
        xh::kStartTimeout, xh::Duration(50));
    EXPECT_EQ(why, "") << "(saved as " << saveForAPerson(seen, "running") << "); the tour said:\n" << sketch->out();
    xh::pressKey(server.dpy(), win, XK_Escape);
    ASSERT_EQ(sketch->waitExit(), 0) << sketch->out() << sketch->err();

    // The audio device: opened where there is a sound device, and where
    // there is none (as on a build machine) raylib's warning, and the frames
    // above were drawn all the same. Every line on standard output is raylib's.
    const std::string out = sketch->out();
    const bool opened = out.find("INFO: AUDIO: Device initialized successfully") != std::string::npos;
    const bool warned = out.find("WARNING: AUDIO: Failed to initialize") != std::string::npos;
    EXPECT_TRUE(opened != warned) << out;
    EXPECT_NE(out.find("INFO: FONT: Default font loaded successfully"), std::string::npos) << out;
    for (const auto& l : xh::lines(out)) EXPECT_TRUE(isRaylibLine(l)) << "not raylib's: " << l;
}
