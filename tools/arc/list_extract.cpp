// Verbs "list" and "extract".
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "common/archive.h"
#include "common/names.h"
#include "platform/plat.h"
#include "tools/arc/arc_tool.h"

int Verb_List(int argc, char **argv) {
  if (argc != 1) {
    Tool_Error("usage: tovan-arc list <archive>");
    return ARC_EXIT_USAGE;
  }
  if (!Tool_OpenArchive(argv[0])) return ARC_EXIT_ERROR;
  int count = Arc_EntryCount(), damaged = 0;
  printf("%-32s %6s %10s %10s\n", "name", "method", "stored", "decoded");
  for (int i = 0; i < count; i++) {
    // A 31-byte name with every byte escaped takes 124 characters, so it fits.
    char name[200];
    Tool_NameToUtf8(Arc_GetRecord(i)->name, name, sizeof name);
    ArcEntryHeader h;
    // A damaged entry still gets a row, with dashes, and the loop goes on, so the listing covers
    // the whole directory. The count of such entries only decides the exit code.
    if (Arc_GetEntryHeader(i, &h)) {
      printf("%-32s %6u %10u %10u\n", name, h.method, h.stored_len, h.decoded_len);
    } else {
      printf("%-32s %6s %10s %10s\n", name, "-", "-", "-");
      Tool_Error("%s: damaged entry (outside the file, bad tag or unknown method)", name);
      damaged++;
    }
  }
  printf("%d entries\n", count);
  Tool_CloseArchive();
  return damaged ? ARC_EXIT_ERROR : ARC_EXIT_OK;
}

// Decodes entry i and writes it into folder under its own name.
static int ExtractOne(int i, const std::string &folder) {
  const char *sjis = Arc_GetRecord(i)->name;
  char name[200];
  Tool_NameToUtf8(sjis, name, sizeof name);
  // The name is joined to the folder as it stands, so an entry called "../X" would land outside it
  // without this check. It runs on the Shift-JIS bytes, where a trail byte can be told from a
  // backslash.
  if (!Tool_IsSafeFileName(sjis)) {
    Tool_Error("%s: not a plain file name, left out", name);
    return 0;
  }
  // Kept apart from name, which may hold \xNN escapes meant for display only. Here a failed
  // conversion skips the entry instead.
  char host_name[200];
  if (Plat_SjisToUtf8(sjis, host_name, sizeof host_name) < 0) {
    Tool_Error("%s: the name does not convert to UTF-8, left out", name);
    return 0;
  }
  uint32_t len = 0;
  uint8_t *data = Arc_LoadIndex(i, &len);
  if (!data) {
    Tool_Error("%s: damaged entry, cannot be decoded", name);
    return 0;
  }
  int ok = Tool_WriteFile((folder + host_name).c_str(), data, len);
  free(data);
  return ok;
}

// Index of the entry with this (UTF-8, any case) name, or -1.
static int FindEntry(const char *utf8) {
  // Twice the entry size, so a name slightly too long still converts and is then turned down by
  // its length. Both failures return -1, the same as a name that is not there. Only the key is
  // upper-cased; stored names are compared as they are.
  char key[ARC_NAME_SIZE * 2];
  if (Plat_Utf8ToSjis(utf8, key, sizeof key) < 0 || strlen(key) >= ARC_NAME_SIZE) return -1;
  Name_Upper(key);
  for (int i = 0; i < Arc_EntryCount(); i++)
    if (!strcmp(Arc_GetRecord(i)->name, key)) return i;
  return -1;
}

int Verb_Extract(int argc, char **argv) {
  if (argc < 2) {
    Tool_Error("usage: tovan-arc extract <archive> <out-folder> [name...]");
    return ARC_EXIT_USAGE;
  }
  std::string folder = argv[1];
  // ExtractOne appends the file name directly, so the folder has to end in a slash.
  if (folder.empty() || folder.back() != '/') folder += '/';
  struct stat sb;
  // An existing folder is accepted. mkdir makes one level only, so a missing parent ends the run
  // before the archive is opened.
  if (stat(folder.c_str(), &sb) != 0 && mkdir(folder.c_str(), 0777) != 0) {
    Tool_Error("cannot create %s: %s", folder.c_str(), strerror(errno));
    return ARC_EXIT_ERROR;
  }
  if (!Tool_OpenArchive(argv[0])) return ARC_EXIT_ERROR;
  int failed = 0, written = 0;
  if (argc == 2) {
    for (int i = 0; i < Arc_EntryCount(); i++) ExtractOne(i, folder) ? written++ : failed++;
  } else {
    // A missing or failed name does not stop the others, but any failure makes the exit code 1. A
    // name given twice is extracted and counted twice.
    for (int a = 2; a < argc; a++) {
      int i = FindEntry(argv[a]);
      if (i < 0) {
        Tool_Error("no entry named %s", argv[a]);
        failed++;
        continue;
      }
      ExtractOne(i, folder) ? written++ : failed++;
    }
  }
  Tool_CloseArchive();
  printf("%d entries written to %s\n", written, folder.c_str());
  return failed ? ARC_EXIT_ERROR : ARC_EXIT_OK;
}
