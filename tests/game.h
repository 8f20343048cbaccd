// The tests' own game (tests/machinery/game/): what its window shows, as a
// few points each with the colour it must have there. web/browser.mjs has
// the same table for the page.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace game {

inline const std::string kTitle = "Fixture Game";
constexpr int kWidth = 1200, kHeight = 800;

struct Point {
    const char* what;
    int x, y;
    uint32_t rgb;
    int tolerance;  // per channel: the JPEG's colours are near, not exact
};

inline const std::vector<Point> kPoints = {
    {"background", 10, 10, 0x142850, 0},
    {"background", 1190, 790, 0x142850, 0},
    {"photo's red half (resources/photo.jpg)", 120, 160, 0xC81E1E, 12},
    {"photo's green half (resources/photo.jpg)", 280, 160, 0x1EA03C, 12},
    {"big picture's white quarter (resources/big.png)", 664, 104, 0xFFFFFF, 0},
    {"big picture's blue quarter", 792, 104, 0x2850F0, 0},
    {"big picture's yellow quarter", 664, 232, 0xF0DC00, 0},
    {"big picture's magenta quarter", 792, 232, 0xC800C8, 0},
    // A ball, not an oval: as far across as up and down.
    {"ball's middle", 900, 560, 0xFAC828, 0},
    {"ball, 50 px left", 850, 560, 0xFAC828, 0},
    {"ball, 50 px right", 950, 560, 0xFAC828, 0},
    {"ball, 50 px up", 900, 510, 0xFAC828, 0},
    {"ball, 50 px down", 900, 610, 0xFAC828, 0},
    {"beside the ball, 70 px left", 830, 560, 0x142850, 0},
    {"beside the ball, 70 px right", 970, 560, 0x142850, 0},
    {"above the ball, 70 px up", 900, 490, 0x142850, 0},
    {"below the ball, 70 px down", 900, 630, 0x142850, 0},
    {"corner square (a compound literal's)", 1160, 760, 0xFFFFFF, 0},
};

// What is wrong with a picture of the game, a line each; empty when nothing is.
template <typename Picture>
std::string mismatch(const Picture& at)
{
    std::string why;
    for (const auto& p : kPoints) {
        const uint32_t got = at(p.x, p.y);
        bool near = true;
        for (int shift : {16, 8, 0}) {
            const int a = static_cast<int>((got >> shift) & 0xFF), b = static_cast<int>((p.rgb >> shift) & 0xFF);
            near = near && (a - b <= p.tolerance && b - a <= p.tolerance);
        }
        if (near) continue;
        char line[160];
        std::snprintf(line, sizeof line, "%s at (%d, %d): 0x%06X, want 0x%06X\n", p.what, p.x, p.y, got, p.rgb);
        why += line;
    }
    return why;
}

}  // namespace game
