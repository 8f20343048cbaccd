// The peer: the sketch's window and square on SDL2's 2D renderer, as someone
// picking SDL2 instead of raylib would write it. Built only for the benchmark.
#include <SDL.h>

int main(int, char**)
{
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_Window* window = SDL_CreateWindow("Vantorel", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 500, 500, 0);
    // No SDL_RENDERER_PRESENTVSYNC: frames unpaced, as in the sketch.
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED) : nullptr;
    if (!renderer) {
        SDL_Quit();
        return 1;
    }
    const SDL_Rect square{100, 100, 50, 50};
    for (;;) {
        SDL_SetRenderDrawColor(renderer, 190, 33, 55, 255);
        SDL_RenderFillRect(renderer, &square);
        SDL_RenderPresent(renderer);
        SDL_Event event;
        bool quit = false;
        auto ends = [](const SDL_Event& e) {
            return e.type == SDL_QUIT || (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE);
        };
        // Idle while minimised, as the sketch does.
        const bool idle = (SDL_GetWindowFlags(window) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) != 0;
        if (idle && SDL_WaitEvent(&event)) quit = ends(event);
        while (!quit && SDL_PollEvent(&event)) quit = ends(event);
        if (quit) break;
    }
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
