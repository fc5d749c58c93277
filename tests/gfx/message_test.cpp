// The message window: markup expansion, line breaking, pages, redraw, typing speed, the name
// plate, the wait icon and the choices.
#include <cstring>

#include "platform/plat.h"
#include "player/gfx/font.h"
#include "player/gfx/gfx.h"
#include "player/gfx/message.h"
#include "player/gfx/sprite.h"
#include "player/script/gamestate.h"
#include "player/script/modes.h"
#include "player/script/script.h"
#include "player/shell/input.h"
#include "player/system/save.h"
#include "player/system/sysmenu.h"
#include "tests/gfx/gfx_support.h"

namespace {

std::string Expand(const std::string &text, int cap = 512) {
  std::vector<char> out((size_t)cap + 8, 'Z');
  Msg_Expand(text.c_str(), out.data(), cap);
  EXPECT_EQ(out[(size_t)cap + 1], 'Z');  // nothing written past cap
  int len = Msg_TextLength(out.data(), cap);
  return std::string(out.data(), (size_t)len);
}

using Markup = GfxTest;

TEST_F(Markup, TagsExpandToCodes) {
  memcpy(g_game.names[0], Sjis("篤臣").c_str(), 5);
  memcpy(g_game.names[1], "Saya", 5);
  struct Case { const char *in; std::string want; } cases[] = {
      {"[$8]!", Sjis("篤臣") + "!"},
      {"[$9]", "Saya"},
      {"a[$3]b[$]c", "abc"},
      {"[&5]x", std::string("\xF1\x05", 2) + "x"},
      {"[&0]", std::string("\xF1\x00", 2)},
      {"[cd]x", "\xF2\xFF\xFF\xFF" "x"},
      {"[cdefault]x", "\xF2\xFF\xFF\xFF" "x"},
      {"[c0,0,0]", "\xF2\x01\x01\x01"},
      {"[c255,10,3]", "\xF2\xFF\x0A\x03"},
      {"[c200]", std::string("\xF2\xC8\x00\x00", 4)},
      {"[c7,,9]", std::string("\xF2\x07\x00\x00", 4)},  // reading stops at the missing number
      {"[c999,1,1]", "\xF2\xFF\x01\x01"},
      {"[w0]", "\xF0\x0A"},
      {"[w]", "\xF0\x0A"},
      {"[w50]", "\xF0\x01"},
      {"[w250]", "\xF0\x02"},
      {"[w99999]", "\xF0\xFF"},
      {"[zz]ok", "ok"},
      {"a[]b]c", "ab]c"},  // an empty tag ends at its own "]" and gives nothing
      {"[]", ""},
      {"ab[", "ab"},
      {"[c12", std::string("\xF2\x0C\x00\x00", 4)},
      {"line\\\n", "line\\\n"},
      {"\x82\xA0[", "\x82\xA0"},
      {"x\x82", "x"},  // a lead byte without its second byte is dropped
  };
  for (const Case &c : cases) EXPECT_EQ(Expand(c.in), c.want) << c.in;
}

TEST_F(Markup, ExpansionIsCutAtACharacterBoundary) {
  std::string kanji;
  for (int i = 0; i < 300; i++) kanji += Sjis("字");
  std::string out = Expand(kanji);
  EXPECT_EQ(out.size(), 510u);  // 255 whole characters; the 256th would need byte 511
  EXPECT_EQ(Expand("ab" + kanji, 6), "ab" + Sjis("字"));  // 5 bytes of room: not 6
  EXPECT_EQ(Expand("abc[c1,2,3]", 7), "abc");  // the colour code needs 4 bytes, 3 are left
  EXPECT_EQ(Expand("abcdefg", 1), "");
  // Appending to the message text fills it up to its last byte and no further.
  for (int i = 0; i < 3; i++) Msg_Append(kanji.c_str(), 0);
  EXPECT_EQ(Msg_TextLength(g_game.msg_text, GS_MSG_TEXT_SIZE), 510);
  EXPECT_EQ(g_game.msg_text[510], 0);
  EXPECT_EQ(g_game.msg_text[511], 0);
}

TEST_F(Markup, AppendingContinuesAfterCodesThatHoldZeroBytes) {
  Msg_Append("[c255]a", 0);
  Msg_Append("b", 0);
  EXPECT_EQ(std::string(g_game.msg_text, 6), std::string("\xF2\xFF\x00\x00" "ab", 6));
  EXPECT_EQ(g_mode, MODE_TEXT);
  Msg_SetSpeaker("[$8][c1,2,3]ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
  EXPECT_LT(strnlen(g_game.speaker, 32), 32u);
}

// The fast-forward setting against the message's read flag: the skip flag is set for read text
// in "read automatically", cleared for unread text unless skipping is always allowed.
TEST_F(Markup, AppendFollowsTheFastForwardSetting) {
  struct Case { int mode; bool seen; int skip_before, skip_after; } cases[] = {
      {SAVE_SKIP_ALWAYS, false, 1, 1},    {SAVE_SKIP_ALWAYS, true, 0, 0},
      {SAVE_SKIP_READ_ONLY, false, 1, 0}, {SAVE_SKIP_READ_ONLY, true, 1, 1},
      {SAVE_SKIP_READ_ONLY, true, 0, 0},  {SAVE_SKIP_READ_AUTO, true, 0, 1},
      {SAVE_SKIP_READ_AUTO, false, 1, 0},
  };
  for (const Case &c : cases) {
    Save_SetDefaults();
    Save_SetSkipMode(c.mode);
    if (c.seen) Read_Set(77);
    Inp_SetSkip(c.skip_before);
    Msg_Append("x", 77);
    EXPECT_EQ(Inp_IsSkipping(), c.skip_after) << c.mode << " " << c.seen;
    EXPECT_EQ(Read_Get(77), 1);
  }
}

// Layout: a glyph file whose every glyph is solid ink, no shadow, text drawn at once.
class Layout : public GfxTest {
 protected:
  void SetUp() override {
    GfxTest::SetUp();
    ASSERT_EQ(Font_Load(WriteTempFile("block.dfn", MakeFontFile([](unsigned, int, int) { return 15; })).c_str()), 1);
    Save_SetDisplayFlags(SAVE_DISP_EXTERNAL_FONT);
    Save_SetTextSpeed(SAVE_SPEED_INSTANT);
  }
  // Whether the cell of column col on line ln has ink.
  bool At(int col, int ln) { return LayerInk(9 + 6 * col, 188 + 14 * ln, 6, 12); }
  void Say(const std::string &text) { Msg_Append(text.c_str(), 0); }
  void TurnPage() {
    Inp_Click(INP_PRIMARY);
    ASSERT_EQ(Msg_PageEnd(), 1);
  }
};

TEST_F(Layout, ClosingPunctuationHangsAndOpeningBracketMovesOn) {
  Say(std::string(47, 'a') + Sjis("。「") + "b");
  ASSERT_EQ(Msg_Step(), 1);
  EXPECT_TRUE(At(46, 0));
  EXPECT_TRUE(At(47, 0));   // the full stop stays at the end of line 0
  EXPECT_FALSE(At(49, 0));  // the opening bracket is not there ...
  EXPECT_TRUE(At(0, 1));    // ... but at the start of line 1
  EXPECT_TRUE(At(2, 1));
  EXPECT_EQ(g_game.text_line, 1);
  EXPECT_EQ(g_game.text_column, 3);
}

TEST_F(Layout, LastLineNeverWrapsAndPageBreakStartsANewPage) {
  Say(std::string(47, 'a') + "bb" + std::string(45, 'c') + "dd" + std::string(50, 'e') + "\nnext");
  ASSERT_EQ(Msg_Step(), 1);  // the line break on line 2 ends the page
  EXPECT_TRUE(At(0, 1));     // "bb" wrapped after 47 columns
  EXPECT_TRUE(At(49, 2));    // line 2 runs on past column 47
  EXPECT_EQ(g_game.text_line, 2);
  EXPECT_EQ(std::string(g_game.msg_text + g_game.text_pos), "next");
  TurnPage();
  EXPECT_STREQ(g_game.msg_text, "next");
  EXPECT_EQ(g_game.text_pos, 0);
  memset(g_window_layer.buffer, 0, WINDOW_LAYER_BYTES);
  ASSERT_EQ(Msg_Step(), 1);
  EXPECT_TRUE(At(3, 0));
  EXPECT_FALSE(At(4, 0));
  TurnPage();
  EXPECT_EQ(g_game.msg_text[0], 0);  // the last page empties text and speaker
}

TEST_F(Layout, TrailingLineBreakStartsNoLine) {
  Say("abc\n");
  ASSERT_EQ(Msg_Step(), 1);
  EXPECT_EQ(g_game.text_line, 0);
  TurnPage();
  EXPECT_EQ(g_game.msg_text[0], 0);
}

TEST_F(Layout, RedrawGivesTheSameBreaks) {
  strcpy(g_game.speaker, Sjis("紗耶").c_str());
  Win_Show();
  Say(std::string(46, 'a') + Sjis("」漢") + "\n" + Sjis("「x") + std::string(60, 'y'));
  ASSERT_EQ(Msg_Step(), 1);
  std::vector<uint8_t> first(g_window_layer.buffer, g_window_layer.buffer + WINDOW_LAYER_BYTES);
  int line = g_game.text_line, col = g_game.text_column;
  Win_Hide();
  EXPECT_FALSE(LayerInk(0, 0, SCREEN_W, SCREEN_H));
  Win_Show();
  std::vector<uint8_t> again(g_window_layer.buffer, g_window_layer.buffer + WINDOW_LAYER_BYTES);
  EXPECT_TRUE(first == again);
  EXPECT_EQ(g_game.text_line, line);
  EXPECT_EQ(g_game.text_column, col);
}

TEST_F(Layout, DamagedReadPositionsAndUnterminatedTextStayInTheBuffer) {
  memset(g_game.msg_text, 'a', sizeof g_game.msg_text);
  for (int pos : {-5, 511, 512, 100000}) {
    g_game.text_pos = pos;
    EXPECT_EQ(Msg_Step(), 1) << pos;
  }
  g_game.text_pos = 0;
  g_game.text_line = 0;
  g_game.text_column = 0;
  EXPECT_EQ(Msg_Step(), 1);
  g_game.msg_text[GS_MSG_TEXT_SIZE - 2] = (char)MSG_COLOUR;  // a code cut off by the end
  Msg_Redraw();
  TurnPage();
  EXPECT_EQ(g_game.msg_text[0], 0);
}

TEST_F(Layout, ColourCodesAndNoWait) {
  Say("[c255,0,0]a[cd]b\\c");
  ASSERT_EQ(Msg_Step(), 1);
  EXPECT_EQ(LayerPixel(9, 188), 0xF800);
  EXPECT_EQ(LayerPixel(15, 188), 0xFFFF);
  EXPECT_TRUE(At(2, 0));  // the no-wait code takes no column
  EXPECT_EQ(Msg_TakeNoWait(), 1);
  EXPECT_EQ(Msg_TakeNoWait(), 0);
}

TEST_F(Layout, TypingSpeedClicksAndPauses) {
  Save_SetTextSpeed(SAVE_SPEED_NORMAL);
  Say("ab[w250]cd");
  EXPECT_EQ(Msg_Step(), 0);  // no time has passed yet
  EXPECT_FALSE(At(0, 0));
  Plat_AdvanceClock(40);
  EXPECT_EQ(Msg_Step(), 0);
  EXPECT_TRUE(At(0, 0));
  EXPECT_FALSE(At(1, 0));
  Plat_AdvanceClock(39);
  EXPECT_EQ(Msg_Step(), 0);
  EXPECT_FALSE(At(1, 0));
  Plat_AdvanceClock(1);
  Msg_Step();
  EXPECT_TRUE(At(1, 0));
  Plat_AdvanceClock(40);
  EXPECT_EQ(Msg_Step(), 0);  // the pause code starts the engine's pause
  EXPECT_EQ(g_mode, MODE_TEXT_PAUSE);
  EXPECT_FALSE(At(2, 0));
  Inp_Click(INP_PRIMARY);  // a click completes the page at once
  EXPECT_EQ(Msg_Step(), 1);
  EXPECT_TRUE(At(3, 0));
  Save_SetTextSpeed(SAVE_SPEED_FAST);
  Say("\nxy");
  Plat_AdvanceClock(20);
  Msg_Step();
  Plat_AdvanceClock(20);
  Msg_Step();
  EXPECT_TRUE(At(0, 1));
}

TEST_F(Layout, ClickIsUsedUpAtEverySpeed) {
  // A tap while a page is put out completes it and is gone, so it cannot turn that page too.
  for (int speed : {SAVE_SPEED_NORMAL, SAVE_SPEED_FAST, SAVE_SPEED_INSTANT}) {
    Save_SetTextSpeed(speed);
    Say("ab");
    Inp_Click(INP_PRIMARY);
    EXPECT_EQ(Msg_Step(), 1) << speed;
    EXPECT_EQ(Inp_TakeClick(), 0) << speed;
    TurnPage();
  }
}

// A page typed partly in one font and then switched to the other shows every character in the
// new font, in the colour it was typed in, and typing goes on where it was.
TEST_F(Layout, FontSwitchWhileTypingRedrawsTheTypedPart) {
  const char *text = "[c255,0,0]abc[cd]defg";
  auto layer = [] {
    return std::vector<uint8_t>(g_window_layer.buffer, g_window_layer.buffer + WINDOW_LAYER_BYTES);
  };
  // Whether the cell of column col on line 0 holds a pixel of exactly this colour (both fonts
  // paint full ink in the text colour; the frame under the text is dark blue).
  auto has = [](int col, uint16_t colour) {
    for (int y = 188; y < 200; y++)
      for (int x = 9 + 6 * col; x < 15 + 6 * col; x++)
        if (LayerPixel(x, y) == colour) return true;
    return false;
  };
  Save_SetTextSpeed(SAVE_SPEED_NORMAL);
  Win_Show();
  Say(text);
  for (int i = 0; i < 5; i++) {  // the colour code, a, b, c, the colour code
    Plat_AdvanceClock(40);
    Msg_Step();
  }
  ASSERT_EQ(g_mode, MODE_TEXT);
  ASSERT_TRUE(has(2, 0xF800));
  ASSERT_FALSE(has(3, 0xFFFF));
  int pos = g_game.text_pos;
  SysMenu_Command(SYSMENU_FONT);  // the external font off: the system font draws from now on
  ASSERT_FALSE(Save_DisplayFlags() & SAVE_DISP_EXTERNAL_FONT);
  EXPECT_EQ(g_game.text_pos, pos);  // typing goes on from where it was
  EXPECT_FALSE(has(3, 0xFFFF));
  while (Msg_Step() == 0) Plat_AdvanceClock(40);
  std::vector<uint8_t> switched = layer();
  EXPECT_TRUE(has(0, 0xF800));  // "a" in red
  EXPECT_TRUE(has(3, 0xFFFF));  // "d" in white

  // The same page typed in the system font from its start.
  TurnPage();
  memset(g_msg.text_colour, 255, 3);
  Say(text);
  while (Msg_Step() == 0) Plat_AdvanceClock(40);
  EXPECT_TRUE(switched == layer()) << "the page mixes two fonts";
}

TEST_F(Layout, NamePlateChosenByTheNameLength) {
  struct Case { const char *name; int plate; } cases[] = {{"篤臣紗", 3}, {"紗", 1}, {"AB", 1}, {"ABCDE", 2}};
  for (const Case &c : cases) {
    memset(g_window_layer.buffer, 0, WINDOW_LAYER_BYTES);
    std::string name = Sjis(c.name);
    Msg_SetSpeaker(name.c_str());
    Win_DrawNamePlate();
    // The plate's far corner is not under the name text: it shows plate k's own colour.
    EXPECT_EQ(LayerPixel(4 + 163, 164 + 19), (c.plate << 11) | 0x0200) << c.name;
    EXPECT_EQ(LayerAlpha(4 + 163, 164 + 19), 200);
    EXPECT_TRUE(LayerInk(20, 167, 6, 12));
  }
  memset(g_window_layer.buffer, 0, WINDOW_LAYER_BYTES);
  g_game.speaker[0] = 0;
  Gfx_ResetDirty();
  Win_DrawNamePlate();
  EXPECT_FALSE(LayerInk(4, 164, 164, 20));
  EXPECT_EQ(g_dirty.left, 4);
  EXPECT_EQ(g_dirty.bottom, 183);
}

TEST_F(Layout, WaitIconAnimatesEveryHundredMilliseconds) {
  Win_Show();
  uint16_t frame_pixel = LayerPixel(180, 174);
  Win_AnimateIcon();  // no time has passed
  EXPECT_EQ(g_msg.icon_frame, 0);
  Plat_AdvanceClock(100);
  Win_AnimateIcon();
  EXPECT_EQ(g_msg.icon_frame, 1);
  // Icon grey 100 (fields 12, 25, 12) at alpha 255 over the frame's 0x0010, by 255 / 256:
  // red 0x6000 x 255 >> 8 -> 11, green 0x320 x 255 >> 8 -> 24, blue (12 x 255 + 16) >> 8 = 12.
  EXPECT_EQ(LayerPixel(180, 174), 11 << 11 | 24 << 5 | 12);
  EXPECT_NE(LayerPixel(180, 174), frame_pixel);
  EXPECT_EQ(LayerPixel(174, 168), 0x0010);  // the icon's clear rim shows the frame under it
  EXPECT_EQ(LayerAlpha(174, 168), 160);
  Plat_AdvanceClock(100);
  Win_AnimateIcon();
  EXPECT_EQ(LayerPixel(180, 174), 12 << 11 | 26 << 5 | 13);  // frame 1, grey 108
  Win_Hide();
  Plat_AdvanceClock(100);
  Win_AnimateIcon();
  EXPECT_EQ(g_msg.icon_frame, 2);  // hidden: nothing happens
}

TEST_F(Layout, ChoicesAndTheirHighlight) {
  ASSERT_EQ(Spr_LoadChoiceFrame(), SPR_CHOICE_FRAME_ID);
  strcpy(g_game.choice_text[0], "Yes");
  strcpy(g_game.choice_text[1], "No");
  strcpy(g_game.choice_text[2], "Maybe");
  g_game.choice_count = 3;
  Win_ShowChoices();
  EXPECT_EQ(window_shown, 1);
  EXPECT_EQ(PlanePixel(PLANE_DISPLAY, 40, 80), 0x8410);  // the frame sprite is on the display
  EXPECT_EQ(LayerPixel(54, 91), 0x0000);                 // choice text in black
  EXPECT_TRUE(LayerInk(54, 91 + 24, 30, 12));
  Win_HighlightChoice(-1, 1);
  uint16_t scene = PlanePixel(PLANE_SCENE, 60, 104);
  EXPECT_EQ(PlanePixel(PLANE_DISPLAY, 60, 104), (uint16_t)~scene);
  EXPECT_EQ(PlanePixel(PLANE_DISPLAY, 54 + 30, 104), (uint16_t)~PlanePixel(PLANE_SCENE, 84, 104));
  EXPECT_EQ(PlanePixel(PLANE_DISPLAY, 54 + 31, 104), PlanePixel(PLANE_SCENE, 85, 104));
  EXPECT_EQ(LayerPixel(54, 103), 0xFFFF);  // highlighted text in white
  Win_HighlightChoice(1, 2);
  EXPECT_EQ(PlanePixel(PLANE_DISPLAY, 60, 104), scene);
  EXPECT_EQ(PlanePixel(PLANE_DISPLAY, 60, 120), (uint16_t)~PlanePixel(PLANE_SCENE, 60, 120));
  EXPECT_EQ(LayerPixel(54, 103), 0x0000);
  Win_HighlightChoice(7, -1);  // out of range: nothing
  Win_HideChoices();
  EXPECT_EQ(window_shown, 0);
  EXPECT_FALSE(LayerInk(0, 0, SCREEN_W, SCREEN_H));
  EXPECT_EQ(PlanePixel(PLANE_DISPLAY, 40, 80), PlanePixel(PLANE_BACKGROUND, 40, 80));
}

}  // namespace
