// Weak stand-ins for operations of the player that a module calls before the module that
// provides them exists. Whoever builds the real operation deletes its stand-in here.
#include <cstdint>

__attribute__((weak)) void Gfx_Compose(void) {}  // graphics
__attribute__((weak)) void Gfx_CopyRect(int, int, int, int, int, int) {}  // graphics
__attribute__((weak)) void Gfx_Fill(int, int, int, int) {}  // graphics
__attribute__((weak)) int Inp_TakeClick(void) { return 0; }  // shell (input)
__attribute__((weak)) int Inp_IsSkipping(void) { return 0; }  // shell (input)
__attribute__((weak)) void Inp_GetPointer(int *x, int *y) { *x = 0; *y = 0; }  // shell (input)
__attribute__((weak)) void Snd_StopVoice(int) {}  // sound channels
__attribute__((weak)) void Snd_StopBgm(int) {}  // sound channels
// message window: markup expansion; until it exists the text is copied as it stands
__attribute__((weak)) void Msg_Expand(const char *text, char *out, int cap) {
  int i = 0;
  for (; i + 1 < cap && text[i]; i++) out[i] = text[i];
  if (cap > 0) out[i] = 0;
}
