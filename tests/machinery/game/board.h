// The game's board: a ball, in a header of its own.
#ifndef BOARD_H
#define BOARD_H

#include "raylib.h"

typedef struct Ball {
    Vector2 centre;
    float radius;
} Ball;

typedef struct Board {
    Ball ball;
    Color colour;
    int *corners; // x, y pairs, from a compound literal
    int cornerCount;
} Board;

Board *BoardMake(void);
void BoardDraw(const Board *board);
void BoardFree(Board *board);

#endif
