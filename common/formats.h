// File records shared by the player and the converter: the converted image, the font file, the
// sound banks, the save file and the name data. Only layouts and constants live here; each
// format's reader and writer belong to the module that uses it. Every integer is 32-bit
// little-endian (the host is little-endian, so the records are read and written as they stand).
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/gamestate.h"

// ---- Converted image (archive entries *.WBM) ------------------------------------------------
// Header, then width x height RGB565 pixels (red in bits 11..15, rows from the top, no padding),
// then, when alpha is not 0, width x height bytes of alpha (0 transparent .. 255 opaque).
enum {
  IMG_HEADER_SIZE = 16,
  IMG_ALPHA_PRESENT = 2,  // what the converter writes; the player takes any non-zero value
  IMG_ALPHA_NONE = 0,
};
struct ImageRecord {
  char magic[4];   // "IMG" and a zero byte (the player does not examine it)
  uint32_t width;
  uint32_t height;
  uint32_t alpha;  // IMG_ALPHA_PRESENT when an alpha plane follows, IMG_ALPHA_NONE otherwise
  // uint16_t pixels[width * height]; uint8_t alpha_plane[width * height] follow
};
static_assert(sizeof(ImageRecord) == IMG_HEADER_SIZE, "image header is 16 bytes");
static_assert(offsetof(ImageRecord, width) == 4 && offsetof(ImageRecord, height) == 8 &&
                  offsetof(ImageRecord, alpha) == 12,
              "image header fields");
static const char IMG_MAGIC[4] = {'I', 'M', 'G', 0};

// Payload size of an image, or 0 when width x height does not fit the 32-bit sizes the archive
// stores (so a reader can compare it with the length it really has).
inline uint64_t Img_PayloadSize(uint32_t width, uint32_t height, int has_alpha) {
  uint64_t pixels = (uint64_t)width * height;
  uint64_t size = IMG_HEADER_SIZE + pixels * (has_alpha ? 3 : 2);
  return size > 0xFFFFFFFFull ? 0 : size;
}
inline uint16_t *Img_Pixels(ImageRecord *img) { return (uint16_t *)(img + 1); }
inline const uint16_t *Img_Pixels(const ImageRecord *img) {
  return (const uint16_t *)(img + 1);
}
// The alpha plane, or null when the record has none.
inline uint8_t *Img_Alpha(ImageRecord *img) {
  if (img->alpha == 0) return nullptr;
  return (uint8_t *)(img + 1) + (size_t)img->width * img->height * 2;
}
inline const uint8_t *Img_Alpha(const ImageRecord *img) {
  if (img->alpha == 0) return nullptr;
  return (const uint8_t *)(img + 1) + (size_t)img->width * img->height * 2;
}

// Colour-tone table entry (*.WBI that is not a script): 256 triples of red, green, blue.
enum { TONE_TABLE_SIZE = 768 };

// ---- Font file tovan.dfn ----------------------------------------------------------------
// Header, 96 half-width glyphs (codes 0x20..0x7F), 9216 full-width glyphs (48 lead rows of
// 192 trail values 0x40..0xFF). 4 bits a pixel, left pixel in the low nibble, rows from the top.
enum {
  DFN_HEADER_SIZE = 80,
  DFN_VERSION = 2,
  DFN_GLYPH_H = 12,
  DFN_HALF_W = 6,
  DFN_FULL_W = 12,
  DFN_HALF_ROW = 3,   // bytes per row
  DFN_FULL_ROW = 6,
  DFN_HALF_BYTES = 36,
  DFN_FULL_BYTES = 72,
  DFN_HALF_COUNT = 96,
  DFN_FULL_LEADS = 48,
  DFN_FULL_TRAILS = 192,
  DFN_FULL_COUNT = DFN_FULL_LEADS * DFN_FULL_TRAILS,  // 9216
  DFN_HALF_OFFSET = DFN_HEADER_SIZE,                                          // 80
  DFN_HALF_BLOCK = DFN_HALF_COUNT * DFN_HALF_BYTES,                           // 3456
  DFN_FULL_OFFSET = DFN_HALF_OFFSET + DFN_HALF_BLOCK,                         // 3536
  DFN_FULL_BLOCK = DFN_FULL_COUNT * DFN_FULL_BYTES,                           // 663552
  DFN_FILE_SIZE = DFN_FULL_OFFSET + DFN_FULL_BLOCK,                           // 667088
};
struct DfnHeader {
  char magic[4];  // "DFN" and a zero byte
  uint32_t version;  // DFN_VERSION
  uint8_t zero[72];
};
static_assert(sizeof(DfnHeader) == DFN_HEADER_SIZE, "font header is 80 bytes");
static_assert(DFN_FILE_SIZE == 667088, "font file is 667088 bytes");
static const char DFN_MAGIC[4] = {'D', 'F', 'N', 0};

// Half-width glyph number of a single-byte code, or -1 when the file has none for it.
inline int Dfn_HalfIndex(unsigned code) {
  return (code >= 0x20 && code <= 0x7F) ? (int)(code - 0x20) : -1;
}
// Full-width glyph number of a two-byte code, or -1 when the file has none for it.
inline int Dfn_FullIndex(unsigned lead, unsigned trail) {
  int row;
  if (lead >= 0x80 && lead <= 0x9F) row = (int)(lead - 0x80);
  else if (lead >= 0xE0 && lead <= 0xEF) row = (int)(lead - 0xE0) + 32;
  else return -1;
  if (trail < 0x40 || trail > 0xFF) return -1;
  return row * DFN_FULL_TRAILS + (int)(trail - 0x40);
}

// ---- Sound banks tovan.dsn (effects) and tovan.dvc (voices) ------------------------------
// Header, T index slots (first count used, sorted by name; the rest zero), data blocks.
enum {
  BANK_HEADER_SIZE = 16,
  BANK_ENTRY_SIZE = 40,
  BANK_NAME_SIZE = 32,
  BANK_VERSION = 1,
  BANK_MAX_PROBES = 16,
  BANK_EXSE_HEADER = 8,  // "ExSE" + uint32 frame count before an effect's MPEG stream
};
struct BankHeader {
  char magic[4];  // "DSN\0" or "DVC\0"
  int32_t count;  // stored sounds; a usable bank has at least 1
  uint32_t version;  // BANK_VERSION
  uint32_t reserved;  // 0
};
struct BankEntry {
  char name[BANK_NAME_SIZE];  // upper-cased, zero-terminated, zero-padded
  uint32_t offset;            // from the start of the file
  uint32_t size;
};
static_assert(sizeof(BankHeader) == BANK_HEADER_SIZE, "bank header is 16 bytes");
static_assert(sizeof(BankEntry) == BANK_ENTRY_SIZE, "bank entry is 40 bytes");
static_assert(offsetof(BankEntry, offset) == 32 && offsetof(BankEntry, size) == 36, "bank entry");
static const char BANK_MAGIC_SE[4] = {'D', 'S', 'N', 0};
static const char BANK_MAGIC_VOICE[4] = {'D', 'V', 'C', 0};
static const char BANK_EXSE_MAGIC[4] = {'E', 'x', 'S', 'E'};

// ---- Save file tovan.sav -----------------------------------------------------------------
enum {
  SAVE_READ_FLAG_BITS = 2129920,
  SAVE_READ_FLAG_BYTES = SAVE_READ_FLAG_BITS / 8,  // 266240
  SAVE_GLOBAL_FLAG_BITS = 2048,
  SAVE_GLOBAL_FLAG_BYTES = SAVE_GLOBAL_FLAG_BITS / 8,  // 256
  SAVE_SLOT_COUNT = 15,
  SAVE_SLOT_SIZE = 19780,
  SAVE_FILE_SIZE = 563224,
  SAVE_LABEL_MAX = 32,  // longer save labels are shown cut, followed by "..."
};
// Display flags (SaveBlock.display_flags).
enum {
  SAVE_DISP_EXTERNAL_FONT = 1 << 0,
  SAVE_DISP_TEXT_SHADOW = 1 << 1,
  SAVE_DISP_MOVIE_ALT_TABLES = 1 << 2,
};
// Skip modes (SaveBlock.skip_mode) and text speeds (SaveBlock.text_speed).
enum { SAVE_SKIP_ALWAYS = 0, SAVE_SKIP_READ_ONLY = 1, SAVE_SKIP_READ_AUTO = 2 };
enum { SAVE_SPEED_NORMAL = 0, SAVE_SPEED_FAST = 1, SAVE_SPEED_INSTANT = 2 };
// Defaults of a fresh installation.
enum {
  SAVE_DEFAULT_DISPLAY_FLAGS = SAVE_DISP_EXTERNAL_FONT | SAVE_DISP_TEXT_SHADOW,
  SAVE_DEFAULT_BGM_LEVEL = 7,
  SAVE_DEFAULT_SE_LEVEL = 7,
  SAVE_DEFAULT_VOICE_LEVEL = 10,
  SAVE_VOLUME_LEVEL_MAX = 15,
};

// The save block: the whole file, kept in memory with the same layout.
struct SaveBlock {
  uint8_t read_flags[SAVE_READ_FLAG_BYTES];   // bit n at byte n / 8, value 1 << (n % 8)
  uint8_t global_flags[SAVE_GLOBAL_FLAG_BYTES];
  GameState slots[SAVE_SLOT_COUNT];           // stamp.used = 1 in a used slot
  int32_t skip_mode;
  int32_t text_speed;
  int32_t display_flags;
  int32_t effects_off;  // nonzero: transitions finish at once
  int32_t bgm_level;    // 0..15
  int32_t se_level;
  int32_t voice_level;
};
static_assert(sizeof(GameState) == SAVE_SLOT_SIZE, "a slot is one game-state record");
static_assert(sizeof(SaveBlock) == SAVE_FILE_SIZE, "save block is 563224 bytes");
#define SAVE_CHECK(field, off) static_assert(offsetof(SaveBlock, field) == (off), #field)
SAVE_CHECK(read_flags, 0);
SAVE_CHECK(global_flags, 266240);
SAVE_CHECK(slots, 266496);
SAVE_CHECK(skip_mode, 563196);
SAVE_CHECK(text_speed, 563200);
SAVE_CHECK(display_flags, 563204);
SAVE_CHECK(effects_off, 563208);
SAVE_CHECK(bgm_level, 563212);
SAVE_CHECK(se_level, 563216);
SAVE_CHECK(voice_level, 563220);
#undef SAVE_CHECK

// ---- Name data NAMEDATA.DMK (archive entry) ------------------------------------------------
// Four 16-byte fields, each a zero-terminated Shift-JIS string of at most 15 bytes, zero-padded.
// An entry of any other size is ignored in favour of the default names.
enum {
  NAMEDATA_FIELD_COUNT = 4,
  NAMEDATA_FIELD_SIZE = 16,
  NAMEDATA_SIZE = NAMEDATA_FIELD_COUNT * NAMEDATA_FIELD_SIZE,  // 64
};
struct NameData {
  char names[NAMEDATA_FIELD_COUNT][NAMEDATA_FIELD_SIZE];
};
static_assert(sizeof(NameData) == NAMEDATA_SIZE, "name data is 64 bytes");
#define NAMEDATA_ENTRY_NAME "NAMEDATA.DMK"
