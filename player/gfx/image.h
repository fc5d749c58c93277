// Converted images as the player uses them: loaded from the archive, checked against their
// length, used in place and freed as one block. The graphics module keeps a table of loaded
// images so that records stored in saves (the sprite table) can name an image by a 32-bit handle.
#pragma once
#include <cstdint>

#include "common/formats.h"

// Where archive entries come from: Arc_Load unless a test installs another source. The source
// returns a malloc'd copy of the entry (or null) and its length.
typedef uint8_t *(*GfxEntrySource)(const char *name, uint32_t *out_len);
void Gfx_SetEntrySource(GfxEntrySource src);  // null restores Arc_Load
uint8_t *Gfx_LoadEntry(const char *name, uint32_t *out_len);

// 1 when len bytes starting at data hold a whole image record: the header plus the pixel plane
// and, for a non-zero alpha field, the alpha plane. The magic is not examined.
int Img_Check(const uint8_t *data, uint32_t len);
// Loads the entry named exactly `entry` (upper-cased, with its suffix) and checks it; an entry
// that is missing or too short for its width, height and alpha gives null.
ImageRecord *Img_Load(const char *entry);
void Img_Free(ImageRecord *img);

// Image handles: 0 is no image. A handle names a table slot and the slot's generation, so a
// handle kept after its image was released resolves to nothing instead of a later image.
uint32_t Img_Register(ImageRecord *img);  // 0 when the table is full (the image is not taken)
ImageRecord *Img_Resolve(uint32_t handle);  // null for 0, stale or unknown handles
void Img_Release(uint32_t handle);          // frees the image and empties the slot
void Img_ReleaseAll(void);
