/* The reference that the desktop benchmark measures the program against: the least an SDL2
 * program does for the same presentation. A borderless topmost window shows the picture 1:1 at
 * the centre of the screen, the sound is queued on a 64-frame device buffer, and the program exits
 * once the sound has played.
 *
 * usage: desktop_bench_reference PICTURE.bmp SOUND.wav */
#include <SDL.h>
#include <stdio.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s PICTURE.bmp SOUND.wav\n", argv[0]);
        return 2;
    }
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO) != 0) return 1;
    SDL_Surface* picture = SDL_LoadBMP(argv[1]);
    SDL_AudioSpec spec;
    Uint8* sound = NULL;
    Uint32 sound_bytes = 0;
    if (picture == NULL || SDL_LoadWAV(argv[2], &spec, &sound, &sound_bytes) == NULL) return 1;
    SDL_Window* window = SDL_CreateWindow("reference", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, picture->w,
                                          picture->h, SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP);
    if (window == NULL) return 1;
    SDL_BlitSurface(picture, NULL, SDL_GetWindowSurface(window), NULL);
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
