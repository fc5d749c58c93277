// Movie playback: full-screen movies with sound, each a file "<NAME>.DMV" in the game folder,
// mapped read-only and read in place. The sound block plays on mixer channel 0; the picture
// follows the time since the sound started by dropping frames, never by waiting, and is
// written straight into the frame buffer past the screen planes.
//
// Movie file, all integers 32-bit little-endian:
//   DmvHeader (32 bytes)
//   frame_offsets: frame_count + 1 file offsets; frame i is [offsets[i], offsets[i + 1])
//   change masks (type DMV_MASKED only): frame_count masks of 40 bytes, one bit per 16 x 16
//     block in raster order (block k = 20 x block row + block column, bit k % 8 of byte k / 8);
//     a set bit means the block differs from the previous frame
//   the frames (baseline JPEG pictures, player/movie/jpg.h) and the sound block (a stream the
//   mixer accepts: RIFF WAVE or MP3), anywhere in the file
#pragma once
#include <cstddef>
#include <cstdint>

#include "player/movie/jpg.h"

enum {
  DMV_FULL = 1,      // full 320 x 240 pictures
  DMV_HALF = 3,      // 320 x 120 pictures shown line-doubled
  DMV_MASKED = 4,    // full pictures with change masks
  DMV_WIDTH = 320,
  DMV_HEIGHT = 240,  // also for DMV_HALF
  DMV_HEADER_SIZE = 32,
  DMV_MASK_BYTES = JPG_MASK_BYTES,
  DMV_RATE_MILLI = 1000,  // a frame_rate of at least this is in thousandths of a frame per second
};

struct DmvHeader {
  uint32_t tag;           // not examined
  int32_t type;           // DMV_FULL, DMV_HALF or DMV_MASKED
  int32_t frame_count;    // N
  int32_t frame_rate;     // below 1000 frames per second, else thousandths (29970 = 29.97)
  int32_t width;          // 320
  int32_t height;         // 240
  uint32_t sound_offset;
  uint32_t sound_size;
};
static_assert(sizeof(DmvHeader) == DMV_HEADER_SIZE, "movie header layout");
static_assert(__builtin_offsetof(DmvHeader, sound_offset) == 24, "movie header layout");

// Maps the movie at path (Shift-JIS), checks its header, starts its sound and its clock. 1 when
// it plays; 0 when the file is missing, the header is refused (unknown type, a size other than
// 320 x 240, a frame rate below 1, tables that do not fit the file) or memory runs out. On 0
// nothing is left open and the sound channels are untouched.
int Movie_Open(const char *path);
// The same for a movie file held in memory (size bytes at data, kept by the caller until
// Movie_Close); for tests and tools.
int Movie_OpenMemory(const uint8_t *data, size_t size);
// One pass of the main loop in the movie state: shows the frame due now through the display's
// frame buffer and empties the dirty rectangle. 1 when the movie is over (its last frame was
// shown or a frame was refused), else 0.
int Movie_Step(void);
// When the next step may have something to show (the next frame's tick; soon while the sound's
// start is not known yet): 1 and *tick while a movie is open, else 0.
int Movie_NextTick(uint32_t *tick);
// Shows the frame due now at target: 1 a frame was shown and more remain, 0 nothing new to
// show, -1 the movie is over (or none is open).
int Movie_ShowFrame(const FrameTarget *target);
// Stops the movie's sound, frees its tables and unmaps the file; makes a fresh decoder state.
// Safe when no movie is open (then the sound channels are untouched).
void Movie_Close(void);

// The index of the frame shown last, -1 before the first (and with no movie open).
int Movie_CurrentFrame(void);
