/*
 * Scales a face so that ascent plus descent, not the em, fills the cell, and probes the process
 * for loaded toolkit libraries.
 */
#include "platform/text/ftcell.h"

#include <dlfcn.h>

#include FT_TRUETYPE_TABLES_H

#include <cstdint>
#include <initializer_list>

int FtCell_SetHeight(FT_Face face, int cell_height, FtCellMetrics *out) {
  long upem = face->units_per_EM ? face->units_per_EM : 1000;
  long asc = face->ascender, desc = -face->descender;
  TT_OS2 *os2 = (TT_OS2 *)FT_Get_Sfnt_Table(face, FT_SFNT_OS2);
  if (os2 && os2->usWinAscent + os2->usWinDescent > 0) {
    asc = os2->usWinAscent;
    desc = os2->usWinDescent;
  }
  if (asc + desc <= 0) return 0;
  // At 72 dpi a point is a pixel: cell 20, upem 1000, extent 1250 give 1024, a 16-pixel em.
  FT_F26Dot6 em = (FT_F26Dot6)((int64_t)cell_height * 64 * upem / (asc + desc));
  if (FT_Set_Char_Size(face, 0, em, 72, 72)) return 0;
  out->em = (long)em;
  out->ascent = asc;
  out->extent = asc + desc;
  return 1;
}

int FtCell_FontconfigShared(void) {
  for (const char *lib : {"libcairo.so.2", "libpango-1.0.so.0", "libpangoft2-1.0.so.0"}) {
    void *h = dlopen(lib, RTLD_LAZY | RTLD_NOLOAD);
    if (h) {
      // RTLD_NOLOAD still adds a reference when it finds the library; this gives it back.
      dlclose(h);
      return 1;
    }
  }
  return 0;
}
