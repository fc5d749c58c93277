// tovan-wbpack: packs a folder of files into a desktop archive (".WBP"), or lists one.
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "converter/source/wbp.h"
#include "platform/plat.h"
#include "tools/wbpack/wbpack.h"

static const char USAGE[] =
    "usage: tovan-wbpack [options] FOLDER OUT.WBP\n"
    "       tovan-wbpack --list ARCHIVE.WBP\n"
    "\n"
    "Packs every regular file of FOLDER (in name order) into a desktop archive:\n"
    "  *.png  a packed picture NAME.WBM: palette PNGs as 8-bit, others as 24-bit pictures,\n"
    "         with an alpha plane when the PNG has transparency\n"
    "  *.wav  a sound record NAME.WPN (linear PCM, Microsoft ADPCM or IMA ADPCM)\n"
    "  other  a packed non-picture resource under the file's own name (scripts, e.g. BOOT.WBI)\n"
    "\n"
    "options:\n"
    "  --coding NAME  basic, explicit, huffman, huffman-explicit, mtf, mtf-explicit, stored or\n"
    "                 smallest (default: the smallest of the six codings, chosen per chunk).\n"
    "                 Scripts have no distance table: basic, huffman and mtf become their\n"
    "                 explicit forms. stored keeps a picture's rows or a script as they are.\n"
    "  --depth N      8 or 24: force the picture depth (8 needs at most 256 colours)\n"
    "  --list         print the entries of an archive: name and payload length\n"
    "  --help         this text\n";

// Maps each --coding word to its constant. main marks a word it did not find with -2, so no entry
// here may use that value.
static const struct {
  const char *name;
  int coding;
} CODINGS[] = {
    {"basic", WBPK_BASIC},       {"explicit", WBPK_EXPLICIT},
    {"huffman", WBPK_HUFFMAN},   {"huffman-explicit", WBPK_HUFFMAN_EXPLICIT},
    {"mtf", WBPK_MTF},           {"mtf-explicit", WBPK_MTF_EXPLICIT},
    {"stored", WBPK_STORED},     {"smallest", WBPK_SMALLEST},
};

// Returns 0 only when the index and every entry could be read. An archive with no entries counts
// as unreadable, because the test below takes a count of 0 as failure.
static int Main_List(const char *host_path) {
  char path[1024];
  if (Plat_Utf8ToSjis(host_path, path, sizeof path) < 0) return 1;
  int count = Wbp_ReadIndex(path, 0);
  if (count <= 0) {
    fprintf(stderr, "tovan-wbpack: %s is not a readable archive\n", host_path);
    return 1;
  }
  int status = 0;
  for (int i = 0; i < count; i++) {
    char name[WBP_NAME_SIZE], shown[512];
    uint8_t *data = nullptr;
    uint32_t len = 0;
    // One bad entry does not end the listing: the rest are still printed, and the exit status
    // becomes 1.
    if (!Wbp_ReadEntry(path, 0, i, name, &data, &len)) {
      fprintf(stderr, "tovan-wbpack: entry %d cannot be read\n", i);
      status = 1;
      continue;
    }
    if (Plat_SjisToUtf8(name, shown, sizeof shown) < 0) snprintf(shown, sizeof shown, "?");
    printf("%10u  %s\n", len, shown);
    free(data);
  }
  Wbp_FreeIndexes();
  return status;
}

// Reads the whole file without asking for its size first, growing the buffer a chunk at a time:
// 150000 bytes need blocks of 65536, 131072 and then 150000. On success the caller frees *data; on
// failure *data and *len are left untouched.
static int Main_ReadFile(const char *path, uint8_t **data, uint32_t *len) {
  FILE *f = fopen(path, "rb");
  if (!f) return 0;
  WbpkBuf b = {};
  uint8_t chunk[65536];
  size_t n;
  int ok = 1;
  while (ok && (n = fread(chunk, 1, sizeof chunk, f)) > 0) {
    if (b.len + n > UINT32_MAX) ok = 0;
    // The result goes to d first, because a failed realloc leaves the old block allocated; b.data
    // still points to it and is freed below.
    uint8_t *d = ok ? (uint8_t *)realloc(b.data, b.len + n) : nullptr;
    if (!d) ok = 0;
    if (ok) {
      memcpy(d + b.len, chunk, n);
      b.data = d;
      b.len += n;
    }
  }
  // fread returns 0 both at the end of the file and on an error, and only ferror tells them apart.
  if (ferror(f)) ok = 0;
  fclose(f);
  if (!ok) {
    free(b.data);
    return 0;
  }
  *data = b.data ? b.data : (uint8_t *)malloc(1);
  *len = (uint32_t)b.len;
  // An empty file gets a one-byte block with length 0, so null here means that allocation failed,
  // not that the file was empty.
  return *data != nullptr;
}

// qsort hands over pointers to the elements, which are themselves char pointers, hence the double
// indirection. The order is by byte value, so "Z.png" comes before "a.png".
static int Main_ByName(const void *a, const void *b) {
  return strcmp(*(char *const *)a, *(char *const *)b);
}

// Packs one file into entry e; prints the reason and returns 0 on failure.
static int Main_PackFile(const char *folder, const char *file, int coding, int depth,
                         WbpkEntry *e) {
  char path[4096], name[512];
  snprintf(path, sizeof path, "%s/%s", folder, file);
  // Only the last dot counts: "a.b.png" gives base 3 and the entry name "a.b.WBM".
  const char *dot = strrchr(file, '.');
  size_t base = dot ? (size_t)(dot - file) : strlen(file);
  int is_png = dot && strcasecmp(dot, ".png") == 0;
  int is_wav = dot && strcasecmp(dot, ".wav") == 0;
  if (is_png || is_wav)
    snprintf(name, sizeof name, "%.*s%s", (int)base, file, is_png ? ".WBM" : ".WPN");
  else
    snprintf(name, sizeof name, "%s", file);
  if (Plat_Utf8ToSjis(name, e->name, sizeof e->name) < 0) {
    fprintf(stderr, "tovan-wbpack: %s: the entry name is too long or not Shift-JIS text\n", file);
    return 0;
  }
  WbpkBuf out = {};
  // This text stands when Main_ReadFile fails, since it reports no reason; later steps replace it.
  const char *error = "cannot be read";
  int ok = 0;
  if (is_png) {
    WbpkPicture pic;
    ok = Wbpk_LoadPng(path, depth == 24, &pic, &error);
    if (ok && depth == 8 && !Wbpk_ToPalette(&pic)) {
      error = "has more than 256 colours";
      ok = 0;
    }
    if (ok && !Wbpk_PackPicture(&pic, coding, &out)) {
      error = "cannot be packed";
      ok = 0;
    }
    if (pic.pixels) Wbpk_FreePicture(&pic);
  } else {
    uint8_t *data = nullptr;
    uint32_t len = 0;
    ok = Main_ReadFile(path, &data, &len);
    if (ok && is_wav)
      ok = Wbpk_WaveToWpn(data, len, &out, &error);
    else if (ok && !Wbpk_PackScript(data, len, coding, &out)) {
      error = "cannot be packed";
      ok = 0;
    }
    free(data);
  }
  // Must come before the cast to uint32_t below, which would silently cut off a longer length.
  if (ok && out.len > UINT32_MAX) {
    error = "is too large";
    ok = 0;
  }
  if (!ok) {
    fprintf(stderr, "tovan-wbpack: %s: %s\n", file, error);
    Wbpk_BufFree(&out);
    return 0;
  }
  // The buffer now belongs to the entry and main frees it. On failure the entry's data keeps the
  // null that calloc gave it.
  e->data = out.data;
  e->len = (uint32_t)out.len;
  return 1;
}

// Exit status is 0 for success, 1 for failed work and 2 for a bad command line. Every packed file
// stays in memory until all have succeeded, so a failing file means the output is never opened for
// writing here.
int main(int argc, char **argv) {
  int coding = WBPK_SMALLEST, depth = 0, list = 0;
  const char *args[2];
  int nargs = 0;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--help") == 0) {
      fputs(USAGE, stdout);
      return 0;
    } else if (strcmp(argv[i], "--list") == 0) {
      list = 1;
    } else if (strcmp(argv[i], "--coding") == 0 && i + 1 < argc) {
      const char *v = argv[++i];
      coding = -2;
      for (const auto &c : CODINGS)
        if (strcmp(c.name, v) == 0) coding = c.coding;
      if (coding == -2) {
        fprintf(stderr, "tovan-wbpack: unknown coding %s\n", v);
        return 2;
      }
    } else if (strcmp(argv[i], "--depth") == 0 && i + 1 < argc) {
      // Text that is not a number gives 0 and is refused, so a depth of 0 later means the option
      // was not given.
      depth = atoi(argv[++i]);
      if (depth != 8 && depth != 24) {
        fprintf(stderr, "tovan-wbpack: the depth is 8 or 24\n");
        return 2;
      }
    } else if (argv[i][0] == '-' || nargs == 2) {
      // Also reached when --coding or --depth is the last argument and has no value to take.
      fputs(USAGE, stderr);
      return 2;
    } else {
      args[nargs++] = argv[i];
    }
  }
  if (list && nargs == 1) return Main_List(args[0]);
  if (list || nargs != 2) {
    fputs(USAGE, stderr);
    return 2;
  }

  DIR *dir = opendir(args[0]);
  if (!dir) {
    fprintf(stderr, "tovan-wbpack: cannot open the folder %s: %s\n", args[0], strerror(errno));
    return 1;
  }
  // A failed read of the folder is an error of its own, never taken for its end: an archive
  // packed from part of a folder would be missing files without a word.
  char **files = nullptr;
  int count = 0, listed = 1;
  for (;;) {
    // readdir returns null for both the end and an error, and leaves errno alone at the end, so a
    // value left by an earlier call would look like a failure.
    errno = 0;
    struct dirent *d = readdir(dir);
    if (!d) {
      if (errno != 0) {
        fprintf(stderr, "tovan-wbpack: cannot read the folder %s: %s\n", args[0], strerror(errno));
        listed = 0;
      }
      break;
    }
    char path[4096];
    struct stat st;
    // Skips "." and ".." and, with them, every hidden file.
    if (d->d_name[0] == '.') continue;
    snprintf(path, sizeof path, "%s/%s", args[0], d->d_name);
    if (stat(path, &st) != 0) {
      fprintf(stderr, "tovan-wbpack: cannot read %s: %s\n", path, strerror(errno));
      listed = 0;
      break;
    }
    if (!S_ISREG(st.st_mode)) continue;
    char **grown = (char **)realloc(files, sizeof(char *) * (count + 1));
    char *name = grown ? strdup(d->d_name) : nullptr;
    // Stored even when strdup failed, because realloc may already have released the old block.
    if (grown) files = grown;
    if (!name) {
      fprintf(stderr, "tovan-wbpack: out of memory listing %s\n", args[0]);
      listed = 0;
      break;
    }
    files[count++] = name;
  }
  closedir(dir);
  if (count > 0) qsort(files, count, sizeof(char *), Main_ByName);

  // Zeroed so that the cleanup can free the data of entries never packed. At least one is
  // requested, since calloc of zero items may return null and pass for a lack of memory.
  WbpkEntry *entries = (WbpkEntry *)calloc(count ? count : 1, sizeof(WbpkEntry));
  int ok = listed && entries != nullptr;
  for (int i = 0; ok && i < count; i++) ok = Main_PackFile(args[0], files[i], coding, depth, &entries[i]);
  if (ok && count == 0) {
    fprintf(stderr, "tovan-wbpack: %s holds no files\n", args[0]);
    ok = 0;
  }
  if (ok && !Wbpk_WriteArchive(args[1], entries, count)) {
    fprintf(stderr, "tovan-wbpack: cannot write %s\n", args[1]);
    ok = 0;
  }
  for (int i = 0; i < count; i++) {
    if (entries) free(entries[i].data);
    free(files[i]);
  }
  free(entries);
  free(files);
  return ok ? 0 : 1;
}
