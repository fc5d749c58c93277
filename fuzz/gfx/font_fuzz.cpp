// Fuzz target for the glyph file and for text: the input is written as a glyph file and loaded,
// then taken as a script's text (markup expansion, message display, redraw, page end) and as
// a string drawn from the glyph file and from the system font.
#include <unistd.h>

#include <string>

#include "fuzz/fuzz_scratch.h"
#include "fuzz/gfx/gfx_fuzz_env.h"
#include "player/gfx/font.h"
#include "player/gfx/message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > DFN_FILE_SIZE + 64) return 0;
  FuzzStartGraphics();
  Fuzz_WriteFile(Fuzz_ScratchFile("tovan.dfn"), data, size);
  Font_Load(Fuzz_ScratchFile("tovan.dfn").c_str());

  // Text: the first 200 bytes as a zero-terminated script text (the system font renders each
  // character through FreeType, so the text is kept short).
  std::string text((const char *)data, size < 200 ? size : 200);
  Save_SetTextSpeed(SAVE_SPEED_INSTANT);
  memset(g_game.msg_text, 0, sizeof g_game.msg_text);
  memcpy(g_game.names[0], "\x8E\xD1\x96\xEC", 5);
  Msg_SetSpeaker(text.c_str());
  Msg_Append(text.c_str(), 0);
  for (int i = 0; i < 4 && !Msg_Step(); i++) {
  }
  Msg_Redraw();
  for (int flags : {SAVE_DISP_EXTERNAL_FONT | SAVE_DISP_TEXT_SHADOW, 0}) {
    Save_SetDisplayFlags(flags);
    Txt_DrawString(text.substr(0, 24).c_str(), 300, 230, -1, 0, 0, 128);
  }
  // The raw bytes as the message buffer of a damaged save.
  memset(g_game.msg_text, 0, sizeof g_game.msg_text);
  memcpy(g_game.msg_text, data, size < 96 ? size : 96);
  g_game.text_pos = 0;
  Msg_Step();
  Msg_Redraw();
  return 0;
}

extern "C" void TovanFuzzSeeds(void (*add)(const uint8_t *data, size_t size)) {
  std::vector<uint8_t> font(DFN_FILE_SIZE, 0x5A);
  memcpy(font.data(), DFN_MAGIC, 4);
  uint32_t v = DFN_VERSION;
  memcpy(font.data() + 4, &v, 4);
  add(font.data(), font.size());
  add(font.data(), DFN_HEADER_SIZE);                   // the header alone
  add(font.data(), DFN_FULL_OFFSET + DFN_FULL_BYTES);  // cut inside the full-width block
  static const char text[] = "[$8]\x81\x75[c255,0,0]abc[cd]\n[w300]\x82\xA0[&2]\\\n\n\nmore\n";
  add((const uint8_t *)text, sizeof text - 1);
}
