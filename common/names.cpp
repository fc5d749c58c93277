// Entry-name upper-casing, shared by every writer and every lookup of names.
#include "common/names.h"

#include <string.h>

int Name_IsLeadByte(unsigned char c) { return (c >= 0x80 && c <= 0x9F) || c >= 0xE0; }

void Name_Upper(char *name) {
  unsigned char *p = (unsigned char *)name;
  while (*p) {
    if (Name_IsLeadByte(*p)) {
      if (!p[1]) break;  // lead byte without its trail byte: the name ends here
      p += 2;
      continue;
    }
    if (*p >= 'a' && *p <= 'z') *p = (unsigned char)(*p - 'a' + 'A');
    p++;
  }
}

// Copies at most cap - 1 bytes, zero-fills the rest of dst (names are stored zero-padded) and
// upper-cases the result.
void Name_UpperCopy(char *dst, const char *src, int cap) {
  if (cap < 1) return;
  strncpy(dst, src, (size_t)cap);
  dst[cap - 1] = 0;
  Name_Upper(dst);
}
