// Preloaded into the window (LD_PRELOAD) to stand for a renderer that lost
// what it held: each time the file named by RESET_RENDERER appears, it is
// removed and the window's next look for events finds the reset that SDL
// sends then, of the render targets or, if the file says "device", of the
// whole device.
#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

extern "C" int SDL_PollEvent(SDL_Event *event) {
    static auto real = reinterpret_cast<int (*)(SDL_Event *)>(dlsym(RTLD_NEXT, "SDL_PollEvent"));
    const char *path = std::getenv("RESET_RENDERER");
    std::FILE *f = path != nullptr && event != nullptr ? std::fopen(path, "r") : nullptr;
    if (f == nullptr) return real(event);
    char what[16] = "";
    if (std::fgets(what, sizeof what, f) == nullptr) what[0] = '\0';
    std::fclose(f);
    unlink(path);
    std::memset(event, 0, sizeof *event);
    event->type =
        std::strncmp(what, "device", 6) == 0 ? SDL_RENDER_DEVICE_RESET : SDL_RENDER_TARGETS_RESET;
    event->common.timestamp = SDL_GetTicks();
    return 1;
}
