// The window's scale against the screen it opens on: a window that would
// not fit is made as large as fits, and the user is told once.
#include <SDL.h>

#include <cstdio>

#include "window/window.h"

int scale_to_fit(int scale) {
    // Before the first SDL_SetVideoMode, SDL's video information gives the
    // size of the screen (under X the root window's); a driver without one
    // (dummy) says 0.
    const SDL_VideoInfo* info = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetVideoInfo() : nullptr;
    if (!info || info->current_w <= 0 || info->current_h <= 0) return scale;
    const int width = window_width(term_cols); // the window at scale 1
    int w = info->current_w, h = info->current_h, fits = scale;
    while (fits > 1 && (width * fits > w || WINY * fits > h)) --fits;
    if (fits < scale)
        fprintf(stderr, "tavro: a window of scale %d (%d x %d) does not fit the %d x %d screen; scale %d (%d x %d) is used\n",
                scale, width * scale, WINY * scale, w, h, fits, width * fits, WINY * fits);
    else if (width > w || WINY > h)
        fprintf(stderr, "tavro: the %d x %d window is larger than the %d x %d screen\n", width, WINY, w, h);
    return fits;
}
