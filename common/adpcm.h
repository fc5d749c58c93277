// The constant tables of the two ADPCM codings: IMA ADPCM (step sizes and the step-index
// change per code) and Microsoft ADPCM (delta adaptation per code, in 1/256). The player's WAV
// streams and the converter's sound records decode with these same tables.
#pragma once
#include <cstdint>

enum { ADPCM_IMA_STEP_COUNT = 89, ADPCM_IMA_MAX_INDEX = 88 };

extern const int16_t ADPCM_IMA_STEPS[ADPCM_IMA_STEP_COUNT];
extern const int8_t ADPCM_IMA_INDEX_ADJUST[8];  // by the code's low three bits
extern const int16_t ADPCM_MS_ADAPT[16];        // by the 4-bit code
