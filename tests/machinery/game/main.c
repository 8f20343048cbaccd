// The tests' own game, as one brings a C program from elsewhere: two source
// files and a header, a 1200 x 800 window under its own title, a JPEG and a
// 2048 x 2048 PNG from resources/, and a sound played at the start.
#include <stdio.h>

#include "board.h"
#include "raylib.h"

int main(void)
{
    InitWindow(1200, 800, "Fixture Game");
    if (!IsWindowReady()) return 1;
    InitAudioDevice();
    Board *board = BoardMake();
    Texture2D photo = LoadTexture("resources/photo.jpg");
    Texture2D big = LoadTexture("resources/big.png");
    Wave wave = LoadWave("resources/tone.wav");
    if (!board || !IsTextureValid(photo) || !IsTextureValid(big) || !IsWaveValid(wave)) {
        fprintf(stderr, "game: could not load its files\n");
        return 2;
    }
    // Heard where there is a sound device; a test machine may have none.
    Sound tone = LoadSoundFromWave(wave);
    UnloadWave(wave);
    if (IsAudioDeviceReady()) PlaySound(tone);
    SetTargetFPS(60);
    while (!WindowShouldClose()) {
        // S: the window at another size and shape, as a game's options would set it.
        if (IsKeyPressed(KEY_S)) SetWindowSize(800, 800);
        BeginDrawing();
        ClearBackground((Color){ .b = 80, .g = 40, .r = 20, .a = 255 });
        DrawTexture(photo, 40, 40, WHITE);
        DrawTexturePro(big, (Rectangle){ .width = 2048, .height = 2048 }, (Rectangle){ .x = 600, .y = 40, .width = 256, .height = 256 },
                       (Vector2){ 0 }, 0, WHITE);
        BoardDraw(board);
        EndDrawing();
    }
    UnloadSound(tone);
    UnloadTexture(big);
    UnloadTexture(photo);
    BoardFree(board);
    CloseAudioDevice();
    CloseWindow();
    return 0;
}
