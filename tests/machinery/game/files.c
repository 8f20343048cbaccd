// The game's files, made here rather than copied from anywhere: a JPEG photo
// of two flat halves, a 2048 x 2048 PNG of four quarters, and a second of a
// 440 Hz tone as a WAV. Usage: game-files DIR (writes DIR/resources/).
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "raylib.h"

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: game-files DIR\n");
        return 2;
    }
    SetTraceLogLevel(LOG_WARNING);
    char path[4096];
    snprintf(path, sizeof path, "%s/resources", argv[1]);
    if (!DirectoryExists(path) && MakeDirectory(path) != 0) return 1;

    Image photo = GenImageColor(320, 240, (Color){ 200, 30, 30, 255 });
    ImageDrawRectangle(&photo, 160, 0, 160, 240, (Color){ 30, 160, 60, 255 });
    snprintf(path, sizeof path, "%s/resources/photo.jpg", argv[1]);
    if (!ExportImage(photo, path)) return 1;

    Image big = GenImageColor(2048, 2048, (Color){ 255, 255, 255, 255 });
    ImageDrawRectangle(&big, 1024, 0, 1024, 1024, (Color){ 40, 80, 240, 255 });
    ImageDrawRectangle(&big, 0, 1024, 1024, 1024, (Color){ 240, 220, 0, 255 });
    ImageDrawRectangle(&big, 1024, 1024, 1024, 1024, (Color){ 200, 0, 200, 255 });
    snprintf(path, sizeof path, "%s/resources/big.png", argv[1]);
    if (!ExportImage(big, path)) return 1;

    const int rate = 44100;
    short *samples = malloc(rate * sizeof *samples);
    if (!samples) return 1;
    for (int i = 0; i < rate; i++) samples[i] = (short)(12000 * sin(2 * PI * 440 * i / rate));
    Wave tone = { .frameCount = rate, .sampleRate = rate, .sampleSize = 16, .channels = 1, .data = samples };
    snprintf(path, sizeof path, "%s/resources/tone.wav", argv[1]);
    if (!ExportWave(tone, path)) return 1;
    return 0;
}
