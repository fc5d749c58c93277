// Weak stand-ins for operations that are not built yet; each goes when the real one lands.
#include "player/system/textcopy.h"

__attribute__((weak)) void Text_CopyCurrentPage(void) {}
