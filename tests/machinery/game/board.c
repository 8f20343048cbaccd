// The board as C writes it, in C's own idioms: designated initialisers out
// of their declaration order, compound literals, malloc's void * unconverted.
#include "board.h"

#include <stdlib.h>
#include <string.h>

Board *BoardMake(void)
{
    Board *board = malloc(sizeof *board);
    if (!board) return NULL;
    *board = (Board){
        .colour = (Color){ .a = 255, .b = 40, .g = 200, .r = 250 },
        .ball = { .radius = 60, .centre = { .y = 560, .x = 900 } },
        .cornerCount = 4,
    };
    board->corners = malloc(8 * sizeof *board->corners);
    if (!board->corners) {
        free(board);
        return NULL;
    }
    memcpy(board->corners, (int[]){ 1100, 700, 1160, 700, 1100, 760, 1160, 760 }, 8 * sizeof(int));
    return board;
}

void BoardDraw(const Board *board)
{
    DrawCircleV(board->ball.centre, board->ball.radius, board->colour);
    for (int i = 0; i < board->cornerCount; i++)
        DrawRectangle(board->corners[2 * i] - 10, board->corners[2 * i + 1] - 10, 20, 20, (Color){ .r = 255, .g = 255, .b = 255, .a = 255 });
}

void BoardFree(Board *board)
{
    free(board->corners);
    free(board);
}
