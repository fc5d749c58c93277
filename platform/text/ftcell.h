// Sizing a FreeType face to a character cell, shared by the system font and the converter's
// glyph outlines: both ask for a cell height the way the desktop asks for a font height.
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
