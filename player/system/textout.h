// The story's text out of the game, as readers see it: one routine turns a page of the message
// buffer (or the choice list) into UTF-8, and the outputs of the desktop port use it: the copy
// key (textcopy.h), the line stream of --text-out and the live feed of `text_feed = on`.
//
// A page's text is laid out exactly as the message window lays it out, so its end (a line
// break on the last line) falls where the window turns the page; the line breaks the text
// asks for are kept as "\n", the ones the window adds for width are not. Markup and control
// codes are removed. Every character becomes its Unicode character through the code page; an
// extra glyph becomes the character named for its cell in the game folder's FONTEX.txt, and
// anything without a sure character (an extra glyph nobody named, a byte the code page has no
// character for, a user-defined character) becomes U+FFFD, never a guess.
#pragma once
#include <cstddef>
#include <cstdint>

enum {
  TEXT_NAME_MAX = 256,   // UTF-8 of a 32-byte name, with room to spare
  TEXT_BODY_MAX = 4096,  // UTF-8 of a 512-byte page or four choices, with room to spare
  TEXT_EXTRA_GLYPHS = 256,
};

// A page (or a choice list) as text. `end` is the message-text position where the page ends
// (the position the window reaches when the page is out).
struct TextPage {
  char name[TEXT_NAME_MAX];  // the speaker, "" for none (and for a choice list)
  char body[TEXT_BODY_MAX];  // the page's lines, or one line per choice
  int end;
  int is_choices;
};

// The page that begins at `from` of `text` (cap bytes; every position at or past cap reads as
// the end code), laid out from column `col` of line `line` (0, 0 for a page's start). speaker
// is a name field of at most speaker_cap bytes.
void Text_FromPage(const char *speaker, int speaker_cap, const char *text, int cap, int from,
                   int col, int line, TextPage *out);
// The choice list: count texts of at most text_cap bytes each, one line each.
void Text_FromChoices(const char *texts, int text_cap, int count, TextPage *out);

// The page as one text: the name on a line of its own when there is one, then the body.
// Returns the bytes written (always terminated).
int Text_Joined(const TextPage *p, char *out, size_t cap);
// The page as one line of the stream: name, a tab, the body, and a newline; in both fields a
// line break is written "\n" and a backslash "\\". Returns the bytes written (always terminated).
int Text_StreamLine(const TextPage *p, char *out, size_t cap);

// The character of extra glyph n (0 = none: U+FFFD). Reset gives every cell none.
void Text_SetExtraGlyph(int n, uint32_t codepoint);
uint32_t Text_ExtraGlyph(int n);
void Text_ResetExtraGlyphs(void);
// Reads "n = X" lines (X one character, or U+XXXX; '#' starts a comment) from a Shift-JIS
// path; a missing file leaves every cell at none. Lines that are not such a setting are
// ignored with one line on stderr. Returns the number of cells named.
int Text_LoadExtraGlyphs(const char *sjis_path);

// ---- The outputs --------------------------------------------------------------------------

// Opens the line stream (a host path, "-" for standard output) and, with `text_feed = on` in
// the host settings, starts the live feed. Either failing is said on stderr and the game goes
// on without it. 1 when everything asked for runs.
int Text_StartOutputs(const char *stream_path);
void Text_StopOutputs(void);

// The game flow reports what starts to be shown: text of the message buffer from position
// `from` (laid out from col, line; from 0 for a new page), and a choice list. Text that was
// put out already (a page drawn again, a page typed on) is not put out twice.
void Text_NoteText(int from, int col, int line);
void Text_NoteChoices(void);
// A page turned: the next text at position 0 is a new page.
void Text_NotePageTurned(void);
