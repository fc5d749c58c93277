// Weak stand-ins for operations of the player that a module calls before the module that
// provides them exists. Whoever builds the real operation deletes its stand-in here.
#include <cstdint>

__attribute__((weak)) int Inp_TakeClick(void) { return 0; }  // shell (input)
__attribute__((weak)) int Inp_IsSkipping(void) { return 0; }  // shell (input)
__attribute__((weak)) void Inp_SetSkip(int) {}  // shell (input)
__attribute__((weak)) void Inp_GetPointer(int *x, int *y) { *x = 0; *y = 0; }  // shell (input)
__attribute__((weak)) void Snd_StopVoice(int) {}  // sound channels
__attribute__((weak)) void Snd_StopBgm(int) {}  // sound channels
