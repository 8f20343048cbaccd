// What the sketch draws, as tests/sketch.json says, for the tests and the
// bench: a changed sketch changes them there alone.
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

inline constexpr Sketch kSketch{SKETCH_TITLE,    SKETCH_WIDTH,       SKETCH_HEIGHT,    SKETCH_SQUARE_X,
                                SKETCH_SQUARE_Y, SKETCH_SQUARE_SIZE, SKETCH_SQUARE_RGB};
