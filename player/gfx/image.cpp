// Image records and the table of loaded images. A record is used in place: header, RGB565
// plane, optional alpha plane. It is checked once when it is loaded, so drawing code can trust
// width x height against the bytes behind it.
#include "player/gfx/image.h"

#include <cstdlib>
#include <cstring>

#include "common/archive.h"

static GfxEntrySource g_entry_source;

void Gfx_SetEntrySource(GfxEntrySource src) { g_entry_source = src; }

uint8_t *Gfx_LoadEntry(const char *name, uint32_t *out_len) {
  uint32_t len = 0;
  uint8_t *data = g_entry_source ? g_entry_source(name, &len) : Arc_Load(name, &len);
  if (!data) len = 0;
  if (out_len) *out_len = len;
  return data;
}

int Img_Check(const uint8_t *data, uint32_t len) {
  if (!data || len < IMG_HEADER_SIZE) return 0;
  ImageRecord h;
  memcpy(&h, data, sizeof h);
  uint64_t need = Img_PayloadSize(h.width, h.height, h.alpha != 0);
  return need != 0 && need <= len;
}

ImageRecord *Img_Load(const char *entry) {
  uint32_t len = 0;
  uint8_t *data = Gfx_LoadEntry(entry, &len);
  if (!data) return nullptr;
  if (!Img_Check(data, len)) {
    free(data);
    return nullptr;
  }
  return (ImageRecord *)data;
}

void Img_Free(ImageRecord *img) { free(img); }

// ---- Handle table -------------------------------------------------------------------------
// Handle = generation << 8 | (slot + 1). 255 slots are far more than the 80 sprites and the
// window images can hold at once.
enum { IMG_SLOTS = 255 };
struct ImgSlot {
  ImageRecord *img;
  uint32_t generation;  // 24 bits, advanced whenever the slot is emptied
};
static ImgSlot g_images[IMG_SLOTS];

uint32_t Img_Register(ImageRecord *img) {
  if (!img) return 0;
  for (int i = 0; i < IMG_SLOTS; i++) {
    if (g_images[i].img) continue;
    g_images[i].img = img;
    return (g_images[i].generation & 0xFFFFFF) << 8 | (uint32_t)(i + 1);
  }
  return 0;
}

static ImgSlot *slot_of(uint32_t handle) {
  uint32_t i = handle & 0xFF;
  if (i == 0 || i > IMG_SLOTS) return nullptr;
  ImgSlot *s = &g_images[i - 1];
  if (!s->img || (s->generation & 0xFFFFFF) != handle >> 8) return nullptr;
  return s;
}

ImageRecord *Img_Resolve(uint32_t handle) {
  ImgSlot *s = slot_of(handle);
  return s ? s->img : nullptr;
}

void Img_Release(uint32_t handle) {
  ImgSlot *s = slot_of(handle);
  if (!s) return;
  Img_Free(s->img);
  s->img = nullptr;
  s->generation++;
}

void Img_ReleaseAll(void) {
  for (int i = 0; i < IMG_SLOTS; i++) {
    if (!g_images[i].img) continue;
    Img_Free(g_images[i].img);
    g_images[i].img = nullptr;
    g_images[i].generation++;
  }
}
