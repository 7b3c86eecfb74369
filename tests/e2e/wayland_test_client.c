/* The client with which the compositor fixture's own tests check it (wayland_test.py): a window of
 * the output's size in the full-screen state, painted through SDL's window surface with a pattern
 * that tells every pixel's place (red and green the low bits of x and y, blue their high bits);
 * each press of the first button is printed as "click X Y". It ends on SDL_QUIT (SIGTERM). */
#include <SDL.h>
#include <stdio.h>

static void Paint(SDL_Window* window) {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (surface == NULL) return;
    for (int y = 0; y < surface->h; y++) {
        Uint32* row = (Uint32*)((Uint8*)surface->pixels + (size_t)y * (size_t)surface->pitch);
        for (int x = 0; x < surface->w; x++) {
            row[x] =
                SDL_MapRGB(surface->format, (Uint8)(x & 0xFF), (Uint8)(y & 0xFF), (Uint8)((x >> 8) << 4 | (y >> 8)));
        }
    }
    SDL_UpdateWindowSurface(window);
}

int main(void) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "wayland_test_client: %s\n", SDL_GetError());
        return 1;
    }
    SDL_DisplayMode mode;
    SDL_Window* window = NULL;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
        window = SDL_CreateWindow("wayland_test_client", 0, 0, mode.w, mode.h, SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
    if (window == NULL) {
        fprintf(stderr, "wayland_test_client: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Event event;
    Paint(window);
    while (SDL_WaitEvent(&event) && event.type != SDL_QUIT) {
        if (event.type == SDL_WINDOWEVENT) {
            Paint(window);
        } else if (event.type == SDL_MOUSEBUTTONDOWN && event.button.button == SDL_BUTTON_LEFT) {
            printf("click %d %d\n", event.button.x, event.button.y);
            fflush(stdout);
        }
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
