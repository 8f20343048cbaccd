// The machinery's own sketch (tests/machinery/sketch.cpp, the program as it
// was first written): what it draws, for the tests and the bench that build
// it in place of main.cpp, so that they hold whatever main.cpp becomes.
#pragma once

#include <cstdint>

struct Sketch {
    const char* title;
    int width, height;  // the window's inside
    int x, y, size;     // the square's top left corner and side
    int r, g, b;        // its colour

    constexpr bool inside(int px, int py) const { return px >= x && px < x + size && py >= y && py < y + size; }
    constexpr int middleX() const { return x + size / 2; }
    constexpr int middleY() const { return y + size / 2; }
    // 0xRRGGBB, as a 24-bit screen holds it.
    constexpr uint32_t rgb() const
    {
        return static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
    }
};

inline constexpr Sketch kSketch{"Vantorel", 500, 500, 100, 100, 50, 190, 33, 55};
