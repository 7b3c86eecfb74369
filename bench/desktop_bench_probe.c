/* Starts a program and times it on a real X display: from exec to the moment a pixel of the root
 * window shows the colour asked for, and to the program's exit. Reads one pixel per look with
 * XGetImage, which takes a fraction of a millisecond, where xwd takes 10-17 ms.
 *
 * After the first frame it looks every half millisecond, and notes when the colour went and how
 * often it came back after going (a flash of a window that should have gone).
 *
 * It also gives the program's peak resident memory, as the kernel counted it (ru_maxrss).
 *
 * usage: desktop_bench_probe X Y RRGGBB program [args...]
 * prints: first_frame_ms=N gone_ms=N returns=N run_ms=N exit=N peak_rss_kb=N (-1 for a moment that
 * never came) */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double NowMs(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec * 1000.0 + (double)now.tv_nsec / 1e6;
}

static unsigned long PixelAt(Display* display, Window root, int x, int y) {
    XImage* image = XGetImage(display, root, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == NULL) return 0xFFFFFFFFul;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFFul;
    XDestroyImage(image);
    return pixel;
}

int main(int argc, char** argv) {
    if (argc < 5) {
        fprintf(stderr, "usage: %s X Y RRGGBB program [args...]\n", argv[0]);
        return 2;
    }
    const int x = atoi(argv[1]);
    const int y = atoi(argv[2]);
    const unsigned long wanted = strtoul(argv[3], NULL, 16);
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "cannot open the display\n");
        return 2;
    }
    const Window root = DefaultRootWindow(display);
    const double start = NowMs();
    const pid_t child = fork();
    if (child == 0) {
        execv(argv[4], argv + 4);
        _exit(127);
    }
    double firstFrame = -1;
    double gone = -1;
    int returns = 0;
    int shown = 0;
    int status = 0;
    struct rusage usage = {0};
    const double giveUp = start + 30000;
    for (;;) {
        if (wait4(child, &status, WNOHANG, &usage) == child) break;
        const int nowShown = PixelAt(display, root, x, y) == wanted;
        if (nowShown && firstFrame < 0) firstFrame = NowMs() - start;
        if (!nowShown && shown && gone < 0) gone = NowMs() - start;
        if (nowShown && !shown && gone >= 0) ++returns;
        shown = nowShown;
        if (NowMs() > giveUp) {
            kill(child, SIGKILL);
            wait4(child, &status, 0, &usage);
            break;
        }
        if (firstFrame >= 0) usleep(500);
    }
    const double run = NowMs() - start;
    XCloseDisplay(display);
    printf("first_frame_ms=%.1f gone_ms=%.1f returns=%d run_ms=%.1f exit=%d peak_rss_kb=%ld\n", firstFrame, gone,
           returns, run, WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss);
    return 0;
}
