// The clipboard of the desktop: SDL's, which speaks the X11 selections and the Wayland data
// device. Without a window system (headless, a console) there is none.
#include <SDL.h>

#include "platform/video.h"

int Video_SetClipboardText(const char *utf8) {
  if (!utf8 || !SDL_WasInit(SDL_INIT_VIDEO)) return 0;
  return SDL_SetClipboardText(utf8) == 0;
}
