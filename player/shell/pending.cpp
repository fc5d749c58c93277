// Weak stand-ins for operations of the player that a module calls before the module that
// provides them exists. Whoever builds the real operation deletes its stand-in here.
#include <cstdint>

__attribute__((weak)) void Gfx_Compose(void) {}  // graphics
__attribute__((weak)) void Gfx_CopyRect(int, int, int, int, int, int) {}  // graphics
__attribute__((weak)) void Gfx_Fill(int, int, int, int) {}  // graphics
__attribute__((weak)) int Inp_TakeClick(void) { return 0; }  // shell (input)
__attribute__((weak)) int Inp_IsSkipping(void) { return 0; }  // shell (input)
__attribute__((weak)) int Save_EffectsOff(void) { return 0; }  // save data
