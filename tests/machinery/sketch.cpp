#include "raylib.h"

int main()
{
    InitWindow(500, 500, "Vantorel");
    // A window that never opened must not look like a clean run to a launcher
    // or a script; raylib has already logged why.
    if (!IsWindowReady()) return 1;
    while (!WindowShouldClose()) {
        BeginDrawing();
        DrawRectangle(100, 100, 50, 50, Color{190, 33, 55, 255});
        EndDrawing();
    }
    return 0;
}
