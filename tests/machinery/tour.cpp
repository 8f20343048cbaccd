// A sketch as a person makes it their own: text in the default font, a 3D
// view, a texture made from a generated image and one filtered
// anisotropically, and the audio device. The tests build it for every
// target, to show that all of raylib links and runs there
// (tests/machinery/tour_test.cpp, and tests/web/test.mjs for the page); what it must show is
// in tests/sketch_test.h.
#include "raylib.h"

int main()
{
    InitWindow(500, 500, "Vantorel");
    // With no sound device raylib warns, and the program goes on.
    InitAudioDevice();
    Image checks = GenImageChecked(64, 64, 16, 16, Color{255, 0, 0, 255}, Color{0, 0, 255, 255});
    Texture2D texture = LoadTextureFromImage(checks);
    // Filtered, a texture of its own, which is not drawn: where the GPU has
    // no anisotropic filtering, raylib says so and the program goes on.
    Texture2D filtered = LoadTextureFromImage(checks);
    SetTextureFilter(filtered, TEXTURE_FILTER_ANISOTROPIC_4X);
    UnloadImage(checks);
    Camera3D camera = {{4.0f, 4.0f, 4.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, 45.0f, CAMERA_PERSPECTIVE};
    while (!WindowShouldClose()) {
        BeginDrawing();
        ClearBackground(Color{0, 0, 0, 255});
        BeginMode3D(camera);
        DrawCube(Vector3{0.0f, 0.0f, 0.0f}, 2.0f, 2.0f, 2.0f, Color{128, 128, 128, 255});
        EndMode3D();
        DrawTexture(texture, 400, 400, Color{255, 255, 255, 255});
        DrawText("Vantorel", 20, 20, 40, Color{0, 255, 0, 255});
        EndDrawing();
    }
    UnloadTexture(filtered);
    UnloadTexture(texture);
    CloseAudioDevice();
    CloseWindow();
    return 0;
}
