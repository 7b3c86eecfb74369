/* The reference that the desktop benchmark measures the program against: the least an SDL2
 * program does for the same presentation. A borderless topmost window shows the picture 1:1 at
 * the centre of the screen, the sound is queued on a 64-frame device buffer, and the program exits
 * once the sound has played. With --screen the window covers the screen instead, black around the
 * picture, which is stretched to nine tenths of the screen's height at its centre, as the program
 * shows it: the least program with the same framebuffer and the same picture on it, whose peak
 * memory the program's is measured against.
 *
 * usage: desktop_bench_reference [--screen] PICTURE.bmp SOUND.wav */
#include <SDL.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
    const int screen = argc == 4 && strcmp(argv[1], "--screen") == 0;
    if (argc != 3 + screen) {
        fprintf(stderr, "usage: %s [--screen] PICTURE.bmp SOUND.wav\n", argv[0]);
        return 2;
    }
    argv += screen;
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO) != 0) return 1;
    SDL_Surface* picture = SDL_LoadBMP(argv[1]);
    SDL_AudioSpec spec;
    Uint8* sound = NULL;
    Uint32 sound_bytes = 0;
    if (picture == NULL || SDL_LoadWAV(argv[2], &spec, &sound, &sound_bytes) == NULL) return 1;
    SDL_Rect place = {SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, picture->w, picture->h};
    if (screen) {
        SDL_DisplayMode mode;
        if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return 1;
        place = (SDL_Rect){0, 0, mode.w, mode.h};
    }
    SDL_Window* window = SDL_CreateWindow("reference", place.x, place.y, place.w, place.h,
                                          SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP);
    if (window == NULL) return 1;
    /* A new window surface is black here (fresh shared memory): only the picture is drawn. */
    SDL_Surface* target = SDL_GetWindowSurface(window);
    if (target == NULL) return 1;
    if (screen) {
        SDL_Surface* converted = SDL_ConvertSurface(picture, target->format, 0);
        if (converted == NULL) return 1;
        const int height = place.h - place.h / 10;
        const int width = (int)((double)height * picture->w / picture->h);
        SDL_Rect at = {(place.w - width) / 2, (place.h - height) / 2, width, height};
        SDL_BlitScaled(converted, NULL, target, &at);
        SDL_FreeSurface(converted);
    } else {
        SDL_BlitSurface(picture, NULL, target, NULL);
    }
    SDL_UpdateWindowSurface(window);
    spec.samples = 64;
    spec.callback = NULL;
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(NULL, 0, &spec, NULL, 0);
    if (device == 0) return 1;
    SDL_QueueAudio(device, sound, sound_bytes);
    SDL_PauseAudioDevice(device, 0);
    const Uint32 buffer_ms = 1000u * spec.samples / (Uint32)spec.freq + 1;
    for (;;) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED) {
                SDL_UpdateWindowSurface(window);
            }
        }
        if (SDL_GetQueuedAudioSize(device) == 0) break;
        SDL_Delay(1);
    }
    SDL_Delay(buffer_ms); /* the last buffer is still playing when the queue runs dry */
    SDL_CloseAudioDevice(device);
    SDL_DestroyWindow(window);
    SDL_FreeWAV(sound);
    SDL_FreeSurface(picture);
    SDL_Quit();
    return 0;
}
