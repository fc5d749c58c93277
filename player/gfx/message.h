// The message window: the message buffer with its control codes, the markup expansion, the
// character-by-character display with line breaking, the page end, the name plate, the
// wait-for-tap icon and the choice list. The saved part of the state (message text, read
// position, column, line, speaker, choices) lives in the game-state record; the rest is here.
#pragma once
#include <cstdint>

// Control codes inside the message text.
enum {
  MSG_END = 0x00,
  MSG_NEWLINE = 0x0A,
  MSG_NO_WAIT = 0x5C,  // do not wait for a tap at the end of this page
  MSG_PAUSE = 0xF0,    // 0xF0 n: pause n x 100 ms
  MSG_EXTRA = 0xF1,    // 0xF1 n: extra glyph n
  MSG_COLOUR = 0xF2,   // 0xF2 r g b: text colour
};

// Window geometry in screen pixels.
enum {
  WIN_X = 4, WIN_Y = 164, WIN_W = 312, WIN_H = 72,
  WIN_PLATE_W = 164, WIN_PLATE_H = 20,
  WIN_NAME_X = 20, WIN_NAME_Y = 167,
  WIN_TEXT_X = 9, WIN_TEXT_Y = 188, WIN_LINE_H = 14, WIN_COLUMNS = 47, WIN_LAST_LINE = 2,
  WIN_ICON_X = 174, WIN_ICON_Y = 168, WIN_ICON_SIZE = 12, WIN_ICON_FRAMES = 8,
  WIN_ICON_MS = 100,
  WIN_CHOICE_X = 54, WIN_CHOICE_Y = 91, WIN_CHOICE_H = 12,
};

// The message window's state that saves do not keep (process lifetime; the text colour is
// white at start and is not reset between messages).
struct MsgState {
  uint8_t text_colour[3];
  int no_wait_flag;
  uint32_t last_char_time;
  int icon_frame;  // 0..7
  uint32_t icon_time;
  uint8_t page_colour[3];  // the text colour where the page on screen began
  int page_started;        // page_colour belongs to the page on screen
};
extern MsgState g_msg;

// Expands the markup of a script's text into out (cap bytes, always terminated); an expansion
// that does not fit is cut at a character or code boundary.
void Msg_Expand(const char *text, char *out, int cap);
// Length of the message text up to its end code, reading control codes whole (a colour code
// may hold zero bytes); never more than cap.
int Msg_TextLength(const char *text, int cap);
// Bytes of the character or code at pos of text (cap bytes), as the window reads it: 0 at the
// end code, for a code cut off by cap and for a lead byte without its second byte.
int Msg_UnitBytes(const char *text, int pos, int cap);

void Msg_Append(const char *text, int32_t message_id);
void Msg_SetSpeaker(const char *text);
int Msg_Step(void);     // 1 when the page is complete
void Msg_Redraw(void);  // the whole current page at once
// The part of the page typed so far drawn again (after a font switch), in the colours it was
// typed in; typing then goes on where it was.
void Msg_RedrawTyped(void);
// Draws len bytes of message text laid out like the window's page, column 0 of line 0 at
// (x, y), starting in the given colour, into the window layer; stops at the end of the text or
// at a page break. Marks nothing dirty. The message state is left as it was.
void Msg_DrawText(const char *text, int len, int x, int y, const uint8_t colour[3]);
// Characters (not codes) of the current page typed so far.
int Msg_PageChars(void);
int Msg_PageEnd(void);  // 1 when the page wait is over
// The no-wait code of this page, cleared as it is taken.
int Msg_TakeNoWait(void);

void Win_DrawNamePlate(void);
void Win_Show(void);
void Win_Hide(void);
int Win_IsShown(void);
void Win_ClearText(void);
void Win_Refresh(void);
// Like Win_Refresh for a page that is being typed: only the part typed so far is drawn again.
void Win_RefreshTyped(void);
// The frame image (312 x 72) with its top-left corner at (x, y), and a name plate with the
// name on it, the plate's corner at (x, y): the window's pieces for pictures of the history.
void Win_PutFrame(int x, int y);
void Win_PutNamePlate(const char *name, int x, int y, const uint8_t colour[3]);
void Win_AnimateIcon(void);
void Win_ShowChoices(void);
void Win_HighlightChoice(int old_row, int new_row);
void Win_HideChoices(void);
