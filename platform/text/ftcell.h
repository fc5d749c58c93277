// Sizing a FreeType face to a character cell, shared by the system font and the converter's
// glyph outlines: both ask for a cell height the way the desktop asks for a font height; and
// whether fontconfig's own configuration belongs to another library of the process.
#pragma once
#include <ft2build.h>
#include FT_FREETYPE_H

struct FtCellMetrics {
  long em;      // em size in 26.6 pixels
  long ascent;  // in font units
  long extent;  // ascent + descent, in font units
};

// Sizes the face so that its Windows ascent and descent (else its typographic ones) make the
// cell height. 1 on success.
int FtCell_SetHeight(FT_Face face, int cell_height, FtCellMetrics *out);

// 1 when a toolkit of this process (cairo, pango: the converter's window, or the window's
// decorations on Wayland) keeps fontconfig's configuration and caches for the life of the
// process: it may then be used, but never closed (FcFini under them ends the process in
// fontconfig's own assertion).
int FtCell_FontconfigShared(void);
