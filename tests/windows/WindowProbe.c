/* Whether this program can make a window under the test harness:
 *   window_probe window   exits 0 when a window can be made (a dialog test, on the Xvfb display)
 *   window_probe none     exits 0 when none can be made (every other test: no display at all) */
#include <stdio.h>
#include <string.h>

#include <windows.h>

int main(int argc, char** argv) {
    HWND window;
    int made;
    if (argc != 2 || (strcmp(argv[1], "window") != 0 && strcmp(argv[1], "none") != 0)) {
        fprintf(stderr, "usage: window_probe window|none\n");
        return 2;
    }
    window = CreateWindowExA(0, "STATIC", "probe", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, NULL, NULL, NULL, NULL);
    made = window != NULL;
    if (window)
        DestroyWindow(window);
    printf("a window %s be made\n", made ? "can" : "cannot");
    return made == (strcmp(argv[1], "window") == 0) ? 0 : 1;
}
