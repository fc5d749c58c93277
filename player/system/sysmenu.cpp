// The player's menus and their command handler. The menu texts are Shift-JIS byte strings
// with the UTF-8 text beside each; the tick of every settings menu follows the value stored in
// the save block.
#include "player/system/sysmenu.h"

#include <cstdio>
#include <cstring>

#include "player/audio/sound.h"
#include "player/gfx/message.h"
#include "player/gfx/planes.h"
#include "player/script/gameflow.h"
#include "player/script/modes.h"
#include "player/script/texts.h"
#include "player/system/backlog.h"
#include "player/system/confirm.h"
#include "player/system/notice.h"
#include "player/system/slotpic.h"
#include "player/system/save.h"

// Builds nine linked menus whose entries carry numeric ids, and turns a chosen id back into an
// action. SysMenu_Build creates and fills the menus and sets their ticks from the save block;
// SysMenu_Command then offers each id to the yes/no box and otherwise picks a branch by range.
// Settings with one choice of many move their tick while the old value is still stored, then store
// the new one. The slot lists are refilled from the save labels after a save attempt, and the load
// list again before it opens as a root menu.
SysMenus g_sysmenu;
// Set by SysMenu_Build for the history and the quit command; 0 after SysMenu_Destroy, which turns
// quit into a no-op.
static WndHandle s_window;

// ---- Texts ---------------------------------------------------------------------------------------

static const char s_txt_save[] = "\x83\x5a\x81\x5b\x83\x75";                      // セーブ
static const char s_txt_load[] = "\x83\x8d\x81\x5b\x83\x68";                      // ロード
static const char s_txt_backlog[] = "\x83\x6f\x83\x62\x83\x4e\x83\x8d\x83\x4f";   // バックログ
static const char s_txt_settings[] = "\x90\xdd\x92\xe8";                          // 設定
static const char s_txt_title[] = "\x83\x5e\x83\x43\x83\x67\x83\x8b\x82\xc9\x96\xdf\x82\xe9";  // タイトルに戻る
static const char s_txt_quit[] = "\x83\x51\x81\x5b\x83\x80\x8f\x49\x97\xb9";      // ゲーム終了
static const char s_txt_speed[] = "\x95\xb6\x8e\x9a\x91\xac\x93\x78";             // 文字速度
static const char s_txt_skip[] = "\x95\xb6\x8f\xcd\x91\x81\x91\x97\x82\xe8";      // 文章早送り
static const char s_txt_effects[] = "\x89\xe6\x91\x9c\x8c\xf8\x89\xca\x82\xc8\x82\xb5";  // 画像効果なし
static const char s_txt_font[] = "\x8a\x4f\x95\x94\x83\x74\x83\x48\x83\x93\x83\x67";     // 外部フォント
static const char s_txt_bgm[] = "BGM\x89\xb9\x97\xca";                            // BGM音量
static const char s_txt_se[] = "SE\x89\xb9\x97\xca";                              // SE音量
static const char s_txt_voice[] = "\x89\xb9\x90\xba\x89\xb9\x97\xca";             // 音声音量
static const char s_txt_normal[] = "\x92\xca\x8f\xed";                            // 通常
static const char s_txt_fast[] = "\x8d\x82\x91\xac";                              // 高速
static const char s_txt_instant[] = "\x8f\x75\x8a\xd4";                           // 瞬間
static const char s_txt_always[] = "\x8f\xed\x8e\x9e\x89\xc2\x94\x5c";            // 常時可能
static const char s_txt_read_only[] = "\x8a\xf9\x93\xc7\x82\xcc\x82\xdd";         // 既読のみ
static const char s_txt_read_auto[] = "\x8a\xf9\x93\xc7\x8e\xa9\x93\xae";         // 既読自動
static const char s_txt_separator[] = "-";

// ---- The icon ----------------------------------------------------------------------------------

// The program's icon: a blue tile with a white "T" and an orange dot, 32 x 32 RGB565.
static uint16_t s_icon[32 * 32];
static int s_icon_made;

static const uint16_t *make_icon(void) {
  if (s_icon_made) return s_icon;
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 32; x++) {
      // Cuts a 3 x 3 block from each corner: columns and rows 0..2 and 29..31.
      int corner = (x < 3 || x > 28) && (y < 3 || y > 28);
      uint16_t v = corner ? 0x0000 : 0x1A7F;                              // tile
      // The bar is 20 pixels wide (x 6..25) and the stem 6 (x 13..18), so both are centred on
      // 15.5, the middle of the tile.
      if ((y >= 6 && y <= 10 && x >= 6 && x <= 25) || (y > 10 && y <= 26 && x >= 13 && x <= 18))
        v = 0xFFFF;                                                       // the "T"
      int dx = x - 24, dy = y - 23;
      // Radius 3 around (24, 23), tested last so that the dot wins over the tile colour.
      if (dx * dx + dy * dy <= 9) v = 0xFC00;                             // dot
      s_icon[y * 32 + x] = v;
    }
  s_icon_made = 1;
  return s_icon;
}

// The picture is drawn on the first request and lives in static storage, so the caller must not
// free it.
const uint16_t *SysMenu_Icon(int icon_id) {
  return icon_id == SYSMENU_ICON_ID ? make_icon() : nullptr;
}

// ---- Building -------------------------------------------------------------------------------------

static void set_volume_entries(Menu *m, int base) {
  // The loudest level stands at the top: entry i shows level 15 - i and its id is base plus that
  // level. With base 420, entry 3 reads "12" and sends 432. Code that ticks a volume entry must
  // use the same 15 - level.
  for (int i = 0; i < 16; i++) {
    char text[8];
    snprintf(text, sizeof text, "%d", 15 - i);
    Menu_SetEntry(m, i, text, base + 15 - i, nullptr);
  }
}

void SysMenu_Build(WndHandle window, int icon_id) {
  // Frees the menus of an earlier build, so building twice does not leak them.
  SysMenu_Destroy();
  s_window = window;
  Menu_Init(window, SysMenu_Icon(icon_id), SysMenu_Command);
  Menu_SetOverlayHook(SlotPic_Overlay);
  SysMenus &s = g_sysmenu;
  Menu **all[] = {&s.root, &s.save, &s.load, &s.settings, &s.bgm, &s.se, &s.voice, &s.speed, &s.skip};
  // All nine must exist before the first entry is set, because the root and settings entries below
  // take their sub-menu's pointer as it is at that moment.
  for (Menu **m : all) *m = Menu_Create();  // a null menu ignores its entries and never opens

  // Positions must agree with the SYSMENU_ROOT_ constants, and separators count: they take 2, 5
  // and 7. Entries that lead to a sub-menu carry id 0, which matches no range in SysMenu_Command.
  Menu_SetEntry(s.root, 0, s_txt_save, 0, s.save);
  Menu_SetEntry(s.root, 1, s_txt_load, 0, s.load);
  Menu_SetEntry(s.root, 2, s_txt_separator, MENU_SEPARATOR, nullptr);
  Menu_SetEntry(s.root, 3, s_txt_backlog, SYSMENU_BACKLOG, nullptr);
  Menu_SetEntry(s.root, 4, s_txt_settings, 0, s.settings);
  Menu_SetEntry(s.root, 5, s_txt_separator, MENU_SEPARATOR, nullptr);
  Menu_SetEntry(s.root, 6, s_txt_title, SYSMENU_TITLE, nullptr);
  Menu_SetEntry(s.root, 7, s_txt_separator, MENU_SEPARATOR, nullptr);
  Menu_SetEntry(s.root, 8, s_txt_quit, SYSMENU_QUIT, nullptr);

  Menu_SetEntry(s.settings, 0, s_txt_speed, 0, s.speed);
  Menu_SetEntry(s.settings, 1, s_txt_skip, 0, s.skip);
  Menu_SetEntry(s.settings, 2, s_txt_effects, SYSMENU_EFFECTS, nullptr);
  Menu_SetEntry(s.settings, 3, s_txt_font, SYSMENU_FONT, nullptr);
  Menu_SetEntry(s.settings, 4, s_txt_bgm, 0, s.bgm);
  Menu_SetEntry(s.settings, 5, s_txt_se, 0, s.se);
  Menu_SetEntry(s.settings, 6, s_txt_voice, 0, s.voice);

  // In the speed and skip menus the position, the id's offset and the stored value are one number,
  // so reordering the entries would change what a saved setting means.
  Menu_SetEntry(s.speed, 0, s_txt_normal, SYSMENU_SPEED + 0, nullptr);
  Menu_SetEntry(s.speed, 1, s_txt_fast, SYSMENU_SPEED + 1, nullptr);
  Menu_SetEntry(s.speed, 2, s_txt_instant, SYSMENU_SPEED + 2, nullptr);
  Menu_SetEntry(s.skip, 0, s_txt_always, SYSMENU_SKIP + 0, nullptr);
  Menu_SetEntry(s.skip, 1, s_txt_read_only, SYSMENU_SKIP + 1, nullptr);
  Menu_SetEntry(s.skip, 2, s_txt_read_auto, SYSMENU_SKIP + 2, nullptr);
  set_volume_entries(s.bgm, SYSMENU_BGM);
  set_volume_entries(s.se, SYSMENU_SE);
  set_volume_entries(s.voice, SYSMENU_VOICE);
  // Placeholder labels; SysMenu_RefreshSlots at the end of the build puts in the real ones and
  // greys the empty load slots.
  for (int i = 0; i < SAVE_SLOT_COUNT; i++) {
    Menu_SetEntry(s.save, i, g_txt_empty_slot, SYSMENU_SAVE + i, nullptr);
    Menu_SetEntry(s.load, i, g_txt_empty_slot, SYSMENU_LOAD + i, nullptr);
  }

  // These ticks must come from the stored values, since move_tick later finds the entry to untick
  // from the same values.
  Menu_SetState(s.skip, Save_SkipMode(), MENU_TICK);
  if (Save_EffectsOff()) Menu_SetState(s.settings, SYSMENU_SET_EFFECTS, MENU_TICK);
  if (Save_DisplayFlags() & SAVE_DISP_EXTERNAL_FONT) Menu_SetState(s.settings, SYSMENU_SET_FONT, MENU_TICK);
  Menu_SetState(s.bgm, 15 - Save_BgmLevel(), MENU_TICK);
  Menu_SetState(s.se, 15 - Save_SeLevel(), MENU_TICK);
  Menu_SetState(s.voice, 15 - Save_VoiceLevel(), MENU_TICK);
  Menu_SetState(s.speed, Save_TextSpeed(), MENU_TICK);
  // Only a starting state: SysMenu_OpenRoot decides it anew at each opening.
  Menu_SetState(s.root, SYSMENU_ROOT_BACKLOG, MENU_GREY);
  SysMenu_RefreshSlots();
}

void SysMenu_Destroy(void) {
  Confirm_Term();
  // The menu system is shut down before the loop below frees the menus it may still have open.
  Menu_Term();
  SysMenus &s = g_sysmenu;
  Menu **all[] = {&s.root, &s.save, &s.load, &s.settings, &s.bgm, &s.se, &s.voice, &s.speed, &s.skip};
  // Each pointer is nulled after its menu is freed, so another call, such as the one that starts
  // SysMenu_Build, cannot free a menu twice.
  for (Menu **m : all) {
    Menu_Destroy(*m);
    *m = nullptr;
  }
  s_window = 0;
}

void SysMenu_SetGameEntries(int enabled) {
  int flag = enabled ? MENU_ENABLE : MENU_GREY;
  Menu_SetState(g_sysmenu.root, SYSMENU_ROOT_SAVE, flag);
  Menu_SetState(g_sysmenu.root, SYSMENU_ROOT_LOAD, flag);
  Menu_SetState(g_sysmenu.root, SYSMENU_ROOT_TITLE, flag);
}

static void fill_load_entries(void) {
  for (int i = 0; i < SAVE_SLOT_COUNT; i++) {
    const char *label = Save_SlotLabel(i);
    Menu_SetEntry(g_sysmenu.load, i, label ? label : g_txt_empty_slot, SYSMENU_LOAD + i, nullptr);
    // Set both ways, because a slot that was empty at the last fill may hold a save now, and its
    // entry must become selectable again.
    Menu_SetState(g_sysmenu.load, i, label ? MENU_ENABLE : MENU_GREY);
  }
}

void SysMenu_RefreshSlots(void) {
  for (int i = 0; i < SAVE_SLOT_COUNT; i++) {
    const char *label = Save_SlotLabel(i);
    // No greying here: an empty slot is a valid place to save.
    Menu_SetEntry(g_sysmenu.save, i, label ? label : g_txt_empty_slot, SYSMENU_SAVE + i, nullptr);
  }
  fill_load_entries();
}

// The history can be opened from the root menu once a page has been shown.
void SysMenu_OpenRoot(void) {
  Menu_SetState(g_sysmenu.root, SYSMENU_ROOT_BACKLOG,
                Backlog_Count() > 0 && g_mode != MODE_MOVIE ? MENU_ENABLE : MENU_GREY);
  Menu_Open(g_sysmenu.root, 0, 0);
}

void SysMenu_OpenLoad(int x, int y) {
  // Read again just before opening, so the list does not depend on an earlier refresh.
  fill_load_entries();
  Menu_Open(g_sysmenu.load, x, y);
}

void SysMenu_FontMissing(void) {
  // Changes the menu only; the font flag in the save block keeps its value.
  Menu_SetState(g_sysmenu.settings, SYSMENU_SET_FONT, MENU_GREY | MENU_UNTICK);
}

// ---- Commands ------------------------------------------------------------------------------------

// Moves the tick of a one-of-many menu from entry old_entry to new_entry.
static void move_tick(Menu *m, int old_entry, int new_entry) {
  // Untick first: when the current entry is chosen again both indexes are equal, and the reverse
  // order would leave the menu with no tick.
  Menu_SetState(m, old_entry, MENU_UNTICK);
  Menu_SetState(m, new_entry, MENU_TICK);
}

// The message window's text drawn again with the font now chosen, so a page never shows two
// fonts. A page being typed has its typed part drawn again and typing goes on from where it
// was; choices on screen are drawn again with their highlight.
static void redraw_message_window(void) {
  if (!Win_IsShown()) return;
  if (g_mode == MODE_CHOICE) {
    Game_RedrawWindowAndChoices(0);
    return;
  }
  if (g_mode == MODE_TEXT || g_mode == MODE_TEXT_PAUSE) Win_RefreshTyped();
  else Win_Refresh();
  Gfx_MarkDirty(WIN_X, WIN_Y, WIN_W, WIN_H);
}

// The actions that may ask first (the confirmations of the host settings).
static const char s_txt_saved[] = "\x83\x5a\x81\x5b\x83\x75\x82\xb5\x82\xdc\x82\xb5\x82\xbd";  // セーブしました

// A failed save has said so itself; the lists show what the file holds either way.
static void save_to(int slot) {
  // The picture is written only after the save succeeded, so a failed save does not replace the
  // slot's old picture. A picture that cannot be written does not hold back the notice.
  if (Save_ToSlot(slot)) {
    SlotPic_Save(slot);
    Notice_Show(s_txt_saved);
  }
  SysMenu_RefreshSlots();
}
static void back_to_title(int) { Game_BackToTitle(); }
static void quit(int) {
  if (s_window) Wnd_Post(s_window, WND_CLOSE, WND_CLOSE_NOW, 0);  // asked already
}

void SysMenu_Command(int id) {
  SysMenus &s = g_sysmenu;
  // Must come first, so that an answer to a pending question is not looked up as a menu command.
  if (Confirm_Command(id)) return;  // the answer of a yes/no box
  if (id >= SYSMENU_SAVE && id < SYSMENU_SAVE + SAVE_SLOT_COUNT) {
    int slot = id - SYSMENU_SAVE;
    // Id 107 is slot 7. A used slot is saved only through the callback, once the question is
    // answered; an empty one is saved at once.
    if (Save_SlotUsed(slot)) Confirm_Ask(CONFIRM_OVERWRITE, slot, save_to);
    else save_to(slot);
  } else if (id >= SYSMENU_LOAD && id < SYSMENU_LOAD + SAVE_SLOT_COUNT) {
    Game_BeginLoad(id - SYSMENU_LOAD);
  } else if (id == SYSMENU_TITLE) {
    Confirm_Ask(CONFIRM_TITLE, 0, back_to_title);
  } else if (id == SYSMENU_QUIT) {
    Confirm_Ask(CONFIRM_QUIT, 0, quit);
  } else if (id == SYSMENU_BACKLOG) {
    Backlog_Open(s_window);
  } else if (id >= SYSMENU_BGM && id <= SYSMENU_BGM + 15) {
    int level = id - SYSMENU_BGM;
    // Must run before the level is stored, as the old entry is worked out from it. Going from 15
    // to 12 (id 412) unticks entry 0 and ticks entry 3; with the new level already stored, both
    // would be entry 3 and entry 0 would keep its tick.
    move_tick(s.bgm, 15 - Save_BgmLevel(), 15 - level);
    Save_SetBgmLevel(level);
    Snd_SetBgmVolume(level);
  } else if (id >= SYSMENU_SE && id <= SYSMENU_SE + 15) {
    int level = id - SYSMENU_SE;
    move_tick(s.se, 15 - Save_SeLevel(), 15 - level);
    Save_SetSeLevel(level);
    Snd_SetSeVolume(level);
  } else if (id >= SYSMENU_VOICE && id <= SYSMENU_VOICE + 15) {
    int level = id - SYSMENU_VOICE;
    move_tick(s.voice, 15 - Save_VoiceLevel(), 15 - level);
    Save_SetVoiceLevel(level);
    Snd_SetVoiceVolume(level);
  } else if (id >= SYSMENU_SKIP && id <= SYSMENU_SKIP + 2) {
    move_tick(s.skip, Save_SkipMode(), id - SYSMENU_SKIP);
    Save_SetSkipMode(id - SYSMENU_SKIP);
  } else if (id == SYSMENU_EFFECTS) {
    int off = !Save_EffectsOff();
    Save_SetEffectsOff(off);
    Menu_SetState(s.settings, SYSMENU_SET_EFFECTS, off ? MENU_TICK : MENU_UNTICK);
  } else if (id == SYSMENU_FONT) {
    // Flips the font bit alone and keeps the other display flags.
    int flags = Save_DisplayFlags() ^ SAVE_DISP_EXTERNAL_FONT;
    Save_SetDisplayFlags(flags);
    Menu_SetState(s.settings, SYSMENU_SET_FONT,
                  (flags & SAVE_DISP_EXTERNAL_FONT) ? MENU_TICK : MENU_UNTICK);
    // Comes after the flag is stored, so the text is drawn with the new choice.
    redraw_message_window();
  } else if (id >= SYSMENU_SPEED && id <= SYSMENU_SPEED + 2) {
    move_tick(s.speed, Save_TextSpeed(), id - SYSMENU_SPEED);
    Save_SetTextSpeed(id - SYSMENU_SPEED);
  }
  // anything else (the menu's own -1 and -2 among them): nothing
}
