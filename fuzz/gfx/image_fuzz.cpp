// Fuzz target for converted image records: the input is an archive entry used as a sprite, a
// background and each of the window images (frame, name plates, wait icon, extra glyphs), with
// positions and rectangles taken from its first bytes.
#include "fuzz/gfx/gfx_fuzz_env.h"
#include "player/gfx/font.h"
#include "player/gfx/message.h"
#include "player/gfx/sprite.h"

static int32_t Field(const uint8_t *data, size_t size, size_t at) {
  int32_t v = 0;
  if (at + 4 <= size) memcpy(&v, data + at, 4);
  return v;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 20)) return 0;
  FuzzStartGraphics();
  g_fuzz_entries["FUZZ.WBM"].assign(data, data + size);

  uint8_t codes = size > 16 ? data[16] : 0;
  Gfx_SetBackground("FUZZ", codes % 10, codes / 10);
  memset(g_game.sprites, 0, sizeof g_game.sprites);
  int id = Spr_Load("FUZZ", 1, 0);
  if (id) {
    Spr_SetPos(id, Field(data, size, 20), Field(data, size, 24));
    Spr_SetSrcRect(id, Field(data, size, 28), Field(data, size, 32), Field(data, size, 36),
                   Field(data, size, 40));
    Spr_Show(id, 1, 0);
    Spr_Clone(id, 2, 0);
  }
  Gfx_Compose();
  Spr_ClearAll();

  // The same record as each window image.
  ImageRecord *img = Img_Load("FUZZ.WBM");
  if (img) {
    WindowImages saved = g_window_images;
    g_window_images.frame = g_window_images.plates = g_window_images.icon = img;
    g_window_images.fontex = img;
    strcpy(g_game.speaker, "\x8E\xD1\x96\xEC");
    strcpy(g_game.msg_text, "abc\xF1\x02\xF1\xFF");
    Win_Show();
    Plat_AdvanceClock(200);
    Win_AnimateIcon();
    Win_Hide();
    g_window_images = saved;
    Img_Free(img);
  }
  return 0;
}

extern "C" void TovanFuzzSeeds(void (*add)(const uint8_t *data, size_t size)) {
  for (int alpha = 0; alpha < 2; alpha++) {
    std::vector<uint8_t> b = FuzzImage(7, 5, alpha);
    add(b.data(), b.size());
  }
  std::vector<uint8_t> big = FuzzImage(330, 250, 1);
  add(big.data(), big.size());
}
