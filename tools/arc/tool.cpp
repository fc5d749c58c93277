// Helpers shared by the verbs of tovan-arc. Command-line paths are host (UTF-8) paths; the
// archive layer takes Shift-JIS paths, so they are converted on the way in.
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "common/archive.h"
#include "platform/plat.h"
#include "tools/arc/arc_tool.h"

void Tool_Error(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  fputs("tovan-arc: ", stderr);
  vfprintf(stderr, fmt, ap);
  fputc('\n', stderr);
  va_end(ap);
}

int Tool_OpenArchive(const char *host_path) {
  FILE *f = fopen(host_path, "rb");
  if (!f) {
    Tool_Error("cannot open %s: %s", host_path, strerror(errno));
    return 0;
  }
  uint8_t header[ARC_HEADER_SIZE];
  size_t got = fread(header, 1, sizeof header, f);
  fclose(f);
  if (got != sizeof header || memcmp(header, "QVRDATA", 8) != 0) {
    Tool_Error("%s is not an archive (no \"QVRDATA\" header)", host_path);
    return 0;
  }
  int32_t count;
  memcpy(&count, header + 8, 4);
  std::string path = host_path;
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "./" : path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  char sjis_folder[4096], sjis_name[1024];
  if (Plat_Utf8ToSjis(folder.c_str(), sjis_folder, sizeof sjis_folder) < 0 ||
      Plat_Utf8ToSjis(name.c_str(), sjis_name, sizeof sjis_name) < 0) {
    Tool_Error("%s: the path cannot be written in Shift-JIS", host_path);
    return 0;
  }
  Arc_ReadDirectory(sjis_folder, sjis_name);
  if (count > 0 && Arc_EntryCount() == 0) {
    Tool_Error("%s: damaged directory (%d entries do not fit in the file)", host_path,
               (int)count);
    return 0;
  }
  if (!ArcFile_Open()) {
    Tool_Error("%s: cannot map the file", host_path);
    return 0;
  }
  return 1;
}

void Tool_CloseArchive(void) { Arc_Close(); }

void Tool_NameToUtf8(const char *sjis, char *out, int cap) {
  // A control byte (never part of a double-byte character) is shown escaped, so a damaged name
  // cannot send terminal controls to whoever reads the listing.
  int controls = 0;
  for (const unsigned char *p = (const unsigned char *)sjis; *p; p++)
    if (*p < 0x20 || *p == 0x7F) controls = 1;
  if (!controls && Plat_SjisToUtf8(sjis, out, (size_t)cap) >= 0) return;
  std::string s;
  for (const unsigned char *p = (const unsigned char *)sjis; *p; p++) {
    char hex[8];
    if (*p >= 0x20 && *p < 0x7F) {
      s += (char)*p;
    } else {
      snprintf(hex, sizeof hex, "\\x%02X", *p);
      s += hex;
    }
  }
  snprintf(out, (size_t)cap, "%s", s.c_str());
}

int Tool_IsSafeFileName(const char *sjis) {
  if (!sjis[0] || !strcmp(sjis, ".") || !strcmp(sjis, "..")) return 0;
  // Scan by character: a trail byte 0x5C belongs to its double-byte character, not a '\'.
  for (const unsigned char *p = (const unsigned char *)sjis; *p; p++) {
    if ((*p >= 0x80 && *p <= 0x9F) || *p >= 0xE0) {
      if (!p[1]) return 0;
      p++;
      continue;
    }
    if (*p == '/' || *p == '\\' || *p == ':' || *p < 0x20) return 0;
  }
  return 1;
}

int Tool_WriteFile(const char *host_path, const uint8_t *data, uint32_t len) {
  // A new file beside the target, renamed over it when complete: a link planted at the name is
  // replaced, never written through, and a failed write keeps whatever was there.
  if (!Plat_WriteFileSafeHost(host_path, data, len)) {
    Tool_Error("cannot write %s: %s", host_path, strerror(errno));
    return 0;
  }
  return 1;
}
