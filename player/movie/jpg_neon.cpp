// NEON kernels of the movie frame decoder (ARM): none yet in this build.
#include "player/movie/jpg_kernels.h"

const JpgKernelSet *Jpg_NeonKernels(void) { return nullptr; }
