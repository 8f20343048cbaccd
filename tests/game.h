// The tests' own game (tests/machinery/game/): its title and size, and what
// its window shows, as the points of game/picture.txt.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace game {

inline const std::string kTitle = "Fixture Game";
constexpr int kWidth = 1200, kHeight = 800;

struct Point {
    int x, y;
    uint32_t rgb;
    int tolerance;  // per channel
    std::string what;
};

inline std::vector<Point> points(const std::string& file)
{
    std::vector<Point> out;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        Point p;
        std::string rgb;
        fields >> p.x >> p.y >> rgb >> p.tolerance >> std::ws;
        std::getline(fields, p.what);
        p.rgb = static_cast<uint32_t>(std::stoul(rgb, nullptr, 16));
        out.push_back(p);
    }
    return out;
}

// What is wrong with a picture of the game, a line each; empty when nothing
// is. `at(x, y)` gives a pixel as 0xRRGGBB.
template <typename Picture> std::string mismatch(const std::vector<Point>& want, const Picture& at)
{
    if (want.empty()) return "the game's picture.txt has no points\n";
    std::string why;
    for (const auto& p : want) {
        const uint32_t got = at(p.x, p.y);
        bool near = true;
        for (const int shift : {16, 8, 0}) {
            const int a = static_cast<int>((got >> shift) & 0xFF), b = static_cast<int>((p.rgb >> shift) & 0xFF);
            near = near && a - b <= p.tolerance && b - a <= p.tolerance;
        }
        if (near) continue;
        char line[200];
        std::snprintf(line, sizeof line, "%s at (%d, %d): 0x%06X, want 0x%06X\n", p.what.c_str(), p.x, p.y, got, p.rgb);
        why += line;
    }
    return why;
}

}  // namespace game
