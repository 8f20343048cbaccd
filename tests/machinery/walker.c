// The tests' own program that moves: a square walked by the arrow keys at a
// speed of its own (on GetFrameTime), with two marks placed by raylib's
// random numbers and by rand() seeded from time(). It is C and C++ alike, so
// a test may save it as main.c or as main.cpp.
// T prints the clock; an environment's WALKER_CRASH_PAST or WALKER_WAIT_PAST
// (a distance walked) crash it there, or have it wait a second of the clock
// in a loop of its own; WALKER_MUSIC plays a tone of its own as music from
// its first frame, and T says where the music is; WALKER_BEEP beeps for
// 0.3 s at each press of the right arrow.
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "raylib.h"

#ifndef WALKER_COLOUR
#define WALKER_COLOUR 190, 33, 55
#endif

enum { kRate = 8000 };
// A square wave into `samples`, `half` samples a half period.
static Wave square(short* samples, int length, int half)
{
    for (int i = 0; i < length; i++) samples[i] = (short)((i / half) % 2 ? 6000 : -6000);
    const Wave wave = {(unsigned)length, kRate, 16, 1, samples};
    return wave;
}

int main(void)
{
    InitWindow(400, 300, "Walker");
    if (!IsWindowReady()) return 1;
    SetTargetFPS(60);
    srand((unsigned)time(NULL));
    const int markA = GetRandomValue(0, 380), markB = rand() % 380;
    const char* crash = getenv("WALKER_CRASH_PAST");
    const char* wait = getenv("WALKER_WAIT_PAST");
    Music tone = {};
    double toneFrom = 0;
    const int music = getenv("WALKER_MUSIC") != NULL;
    if (music) {
        // 30 s of 444 Hz, written beside it
        static short samples[30 * kRate];
        InitAudioDevice();
        ExportWave(square(samples, 30 * kRate, 9), "walker-tone.wav");
        tone = LoadMusicStream("walker-tone.wav");
        PlayMusicStream(tone);
        toneFrom = GetTime();
    }
    Sound beep = {};
    const int beeps = getenv("WALKER_BEEP") != NULL;
    if (beeps) {
        static short samples[kRate * 3 / 10];  // 0.3 s of 800 Hz
        InitAudioDevice();
        beep = LoadSoundFromWave(square(samples, kRate * 3 / 10, 5));
    }
    float x = 20;
    int waited = 0;
    while (!WindowShouldClose()) {
        if (music) UpdateMusicStream(tone);
        if (beeps && IsKeyPressed(KEY_RIGHT)) PlaySound(beep);
        if (IsKeyDown(KEY_RIGHT)) x += 200 * GetFrameTime();
        if (IsKeyDown(KEY_LEFT)) x -= 200 * GetFrameTime();
        if (IsKeyPressed(KEY_T)) {
            printf("walker: time %.3f frame %.4f at %.0f music %.3f from %.3f\n", GetTime(), GetFrameTime(), x,
                   GetMusicTimePlayed(tone), toneFrom);
            fflush(stdout);
        }
        if (crash && x > atof(crash)) {
            volatile int* volatile nowhere = NULL;
            *nowhere = 1;  // cppcheck-suppress nullPointer ; the crash the tests ask for
        }
        if (wait && x > atof(wait) && !waited) {
            waited = 1;
            const double until = GetTime() + 1;
            while (GetTime() < until) {}
        }
        BeginDrawing();
        ClearBackground(RAYWHITE);
        const Color colour = {WALKER_COLOUR, 255};
        DrawRectangle((int)x, 100, 40, 40, colour);
        DrawRectangle(markA, 250, 10, 10, DARKGRAY);
        DrawRectangle(markB, 270, 10, 10, DARKBLUE);
        EndDrawing();
    }
    if (music) UnloadMusicStream(tone);
    if (beeps) UnloadSound(beep);
    if (music || beeps) CloseAudioDevice();
    CloseWindow();
    return 0;
}
