// What every behaviour test shares: its own X server, the sketch running in it,
// and the one picture the sketch must show.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "xharness.h"

// (190, 33, 55) at columns and rows 100 to 149, black everywhere else, in a
// 500 x 500 picture. On a mismatch the picture is saved for a person to look at.
// `square` is the colour as the server stores it, for servers of another depth.
inline ::testing::AssertionResult showsSquare(const xh::Image& img, const std::string& when,
                                              uint32_t square = 0xBE2137u)
{
    std::string why;
    if (img.width != 500 || img.height != 500) {
        why = "picture is " + std::to_string(img.width) + " x " + std::to_string(img.height);
    } else {
        long wrong = 0;
        for (int y = 0; y < 500; ++y)
            for (int x = 0; x < 500; ++x) {
                const bool inside = x >= 100 && x < 150 && y >= 100 && y < 150;
                const uint32_t want = inside ? square : 0x000000u;
                if (img.at(x, y) == want) continue;
                if (wrong++ == 0) {
                    char first[96];
                    std::snprintf(first, sizeof first, "first at (%d, %d): 0x%06X, want 0x%06X", x, y, img.at(x, y),
                                  want);
                    why = first;
                }
            }
        if (!wrong) return ::testing::AssertionSuccess();
        why = std::to_string(wrong) + " pixels wrong, " + why;
    }
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name() + "." + when + ".png";
    for (char& c : name)
        if (c == '/') c = '_';
    const std::string path = xh::artifactPath(name);
    img.savePng(path);
    return ::testing::AssertionFailure() << when << ": " << why << " (saved as " << path << ")";
}

// The sketch running in a fresh X server, its window found and showing.
class SketchTest : public ::testing::Test {
protected:
    explicit SketchTest(const std::string& screen = "640x640x24", const std::vector<std::string>& serverArgs = {})
        : server(screen, serverArgs)
    {
    }

    void start(const std::vector<std::string>& args = {})
    {
        sketch = std::make_unique<xh::Sketch>(xh::Sketch::Options{server.display(), args});
        win = xh::findWindow(server.dpy(), "Vantorel");
        ASSERT_NE(win, 0UL) << "no window titled Vantorel; the sketch said:\n" << sketch->out() << sketch->err();
    }

    // The picture once the square is first on screen.
    xh::Image firstFrame() { return xh::firstFrame(server.dpy(), win); }

    xh::Server server;
    std::unique_ptr<xh::Sketch> sketch;
    Window win = 0;
};
