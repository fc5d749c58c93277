// tovan-movie: makes a movie file from PNG frames and an optional WAV or MP3 sound, or shows
// what a movie file holds and whether the player can decode each of its frames.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/plat.h"
#include "player/movie/jpg.h"
#include "player/movie/movie.h"
#include "tools/movie/dmvmake.h"

// Turns the command line into one of two jobs: a report on a movie file, or a new movie built from
// pictures and sound. main allocates the list of picture paths, and Main_Run reads every argument
// into options before it touches a file. It then hands a single path to Main_Info, or loads the
// sound and all pictures, passes them to Dmv_Make and writes the buffer that comes back. The
// output is opened only after Dmv_Make succeeds, so bad input leaves an existing movie as it was.
// The exit status is 0 for success, 1 for a failed job and 2 for a wrong command line.
static const char USAGE[] =
    "usage: tovan-movie [options] -o OUT.DMV FRAME.png...\n"
    "       tovan-movie --info MOVIE.DMV\n"
    "\n"
    "Makes a movie file for the player: the frames (PNG pictures of 320 x 240, in the order\n"
    "given) compressed as baseline JPEG, and the sound played with them.\n"
    "\n"
    "options:\n"
    "  -o FILE          the movie file to write (the player looks for <NAME>.DMV in the\n"
    "                   game folder)\n"
    "  --type N         1 full pictures (default); 3 half-height pictures shown line-doubled\n"
    "                   (frames of 320 x 120 are taken as they are, 320 x 240 ones are halved);\n"
    "                   4 full pictures with change masks: the player converts only the\n"
    "                   16 x 16 blocks that changed from the previous frame\n"
    "  --rate R         frames per second: a whole number (15, the default) or a decimal such\n"
    "                   as 29.97; a whole number of 1000 or more is taken as thousandths\n"
    "                   (29970 is 29.97)\n"
    "  --quality Q      JPEG quality 1..100 (default 75)\n"
    "  --sound FILE     a WAV (PCM or ADPCM) or MP3 file played with the movie; the movie\n"
    "                   follows its time, so it should last as long as the frames\n"
    "  --threshold T    type 4: a block counts as changed when a colour component differs by\n"
    "                   more than T from the previous frame (default 0: any difference)\n"
    "  --tables-once    write the quantization and Huffman tables into the first frame only\n"
    "                   (the player keeps the first tables for the whole movie)\n"
    "  --info           print a movie file's header and check that every frame decodes\n"
    "  --help           this text\n";

// On success the caller owns *data and releases it with free. An empty file succeeds too, with a
// null pointer and length 0. On failure both outputs are left untouched.
static int ReadFile(const char *path, uint8_t **data, uint32_t *len) {
  FILE *f = fopen(path, "rb");
  if (!f) return 0;
  DmvBuf b = {};
  uint8_t chunk[65536];
  size_t n;
  int ok = 1;
  // ok is tested before fread, so nothing more is read once the size limit or an append has
  // failed. The limit also keeps the length within 32 bits for the cast at the end.
  while (ok && (n = fread(chunk, 1, sizeof chunk, f)) > 0)
    ok = b.len + n <= 0x7FFFFFFFu && DmvBuf_Append(&b, chunk, n);
  // fread returns 0 both at the end of the file and on an error; without this test a partly read
  // file would pass as whole.
  if (ferror(f)) ok = 0;
  fclose(f);
  if (!ok) {
    DmvBuf_Free(&b);
    return 0;
  }
  *data = b.data;
  *len = (uint32_t)b.len;
  return 1;
}

// Each byte is widened before its shift because a plain byte promotes to signed int, which 0x80 <<
// 24 would overflow. Bytes 40 01 00 00 give 0x140, or 320.
static uint32_t Le32(const uint8_t *p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static int Main_Info(const char *path) {
  uint8_t *d = nullptr;
  uint32_t len = 0;
  if (!ReadFile(path, &d, &len)) {
    fprintf(stderr, "tovan-movie: cannot read %s\n", path);
    return 1;
  }
  // The header fields below are read without further checks, so a shorter file has to stop here.
  if (len < DMV_HEADER_SIZE) {
    fprintf(stderr, "tovan-movie: %s is too short for a movie\n", path);
    free(d);
    return 1;
  }
  int32_t type = (int32_t)Le32(d + 4), n = (int32_t)Le32(d + 8), rate = (int32_t)Le32(d + 12);
  uint32_t so = Le32(d + 24), ss = Le32(d + 28);
  printf("type %d, %d frames, rate %d (%.3f frames per second), %d x %d\n", type, n, rate,
         rate < DMV_RATE_MILLI ? (double)rate : rate / 1000.0, (int32_t)Le32(d + 16),
         (int32_t)Le32(d + 20));
  // The sum is taken in 64 bits: offset 0xFFFFFFF0 with size 0x20 would wrap to 0x10 in 32 bits
  // and seem to fit.
  const char *kind = (uint64_t)so + ss <= len ? Dmv_SoundKind(d + so, ss) : nullptr;
  printf("sound: %u bytes at %u (%s)\n", ss, so,
         ss == 0 ? "none" : (uint64_t)so + ss > len ? "outside the file" : kind ? kind : "unknown");
  int status = 0;
  // The table has one offset more than there are frames, since frame i runs from entry i to entry
  // i + 1: 10 frames need 44 bytes after the header.
  uint64_t table_end = DMV_HEADER_SIZE + 4 * ((uint64_t)(uint32_t)n + 1);
  if (n < 0 || table_end > len) {
    fprintf(stderr, "tovan-movie: the frame table does not fit the file\n");
    free(d);
    return 1;
  }
  // Done once and not per frame: with --tables-once only the first frame carries the tables, so
  // later frames depend on what the decoder has kept.
  Jpg_Reset();
  for (int32_t i = 0; i < n; i++) {
    uint32_t a = Le32(d + DMV_HEADER_SIZE + 4 * i), b = Le32(d + DMV_HEADER_SIZE + 4 * (i + 1));
    // Together the two tests also keep a within the file. A bad frame only sets the status, so the
    // loop goes on and reports the others.
    if (a > b || b > len) {
      printf("frame %d: bytes %u..%u lie outside the file\n", i, a, b);
      status = 1;
    } else if (!Jpg_Decode(d + a, b - a)) {
      printf("frame %d: refused by the decoder\n", i);
      status = 1;
    } else if (type == DMV_HALF && Jpg_Height() > JPG_DOUBLED_MAX_H) {
      printf("frame %d: %d rows is too tall to be line-doubled\n", i, Jpg_Height());
      status = 1;
    }
  }
  Jpg_Free();
  if (!status) printf("every frame decodes\n");
  free(d);
  return status;
}

// frame_paths has room for argc entries.
static int Main_Run(int argc, char **argv, const char **frame_paths) {
  // The values are positional and must follow the order of the fields in DmvOptions.
  DmvOptions o = {DMV_FULL, 15, 75, 0, 0};
  const char *out_path = nullptr, *sound_path = nullptr;
  int info = 0;
  int nframes = 0;
  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    const char *next = i + 1 < argc ? argv[i + 1] : nullptr;
    if (!strcmp(a, "--help") || !strcmp(a, "-h")) {
      fputs(USAGE, stdout);
      return 0;
    } else if (!strcmp(a, "--info")) {
      info = 1;
    } else if (!strcmp(a, "--tables-once")) {
      // Stands after the options without a value and before those with one, so each ++i below is
      // sure to find an argument. A lone "-" is not an option and ends up as a frame path.
      o.tables_once = 1;
    } else if (a[0] == '-' && a[1] && !next) {
      fprintf(stderr, "tovan-movie: %s needs a value (see --help)\n", a);
      return 2;
    } else if (!strcmp(a, "-o")) {
      out_path = argv[++i];
    } else if (!strcmp(a, "--sound")) {
      sound_path = argv[++i];
    } else if (!strcmp(a, "--type")) {
      // atoi gives 0 for text that is not a number, which the check after the loop refuses.
      o.type = atoi(argv[++i]);
    } else if (!strcmp(a, "--rate")) {
      o.frame_rate = Dmv_ParseRate(argv[++i]);
      if (!o.frame_rate) {
        fprintf(stderr, "tovan-movie: %s is not a frame rate of at least 1\n", argv[i]);
        return 2;
      }
    } else if (!strcmp(a, "--quality")) {
      o.quality = atoi(argv[++i]);
    } else if (!strcmp(a, "--threshold")) {
      o.threshold = atoi(argv[++i]);
    } else if (a[0] == '-' && a[1]) {
      fprintf(stderr, "tovan-movie: unknown option %s (see --help)\n", a);
      return 2;
    } else {
      frame_paths[nframes++] = a;
    }
  }
  // Tested after the loop, so --info may stand before or after the file name.
  if (info) {
    if (nframes != 1) {
      fprintf(stderr, "tovan-movie: --info takes one movie file\n");
      return 2;
    }
    return Main_Info(frame_paths[0]);
  }
  if (!out_path || nframes == 0) {
    fputs(USAGE, stderr);
    return 2;
  }
  if (o.type != DMV_FULL && o.type != DMV_HALF && o.type != DMV_MASKED) {
    fprintf(stderr, "tovan-movie: --type must be 1, 3 or 4\n");
    return 2;
  }
  if (o.quality < 1 || o.quality > 100) {
    fprintf(stderr, "tovan-movie: --quality must be 1..100\n");
    return 2;
  }

  uint8_t *sound = nullptr;
  uint32_t sound_len = 0;
  if (sound_path) {
    if (!ReadFile(sound_path, &sound, &sound_len)) {
      fprintf(stderr, "tovan-movie: cannot read %s\n", sound_path);
      return 1;
    }
    if (!Dmv_SoundKind(sound, sound_len)) {
      fprintf(stderr, "tovan-movie: %s is neither a WAV nor an MP3 file\n", sound_path);
      free(sound);
      return 1;
    }
  }
  // Zeroed, so the cleanup can free every rgb pointer even when loading stopped early.
  DmvPicture *frames = (DmvPicture *)calloc((size_t)nframes, sizeof(DmvPicture));
  if (!frames) {
    free(sound);
    return 1;
  }
  int status = 0;
  for (int i = 0; i < nframes && !status; i++) {
    uint8_t *rgb = nullptr;
    if (!Dmv_ReadPng(frame_paths[i], &rgb, &frames[i].w, &frames[i].h)) {
      fprintf(stderr, "tovan-movie: %s is not a readable PNG file\n", frame_paths[i]);
      status = 1;
    }
    // Stored even after a failed read, so that the cleanup covers whatever the reader left there.
    frames[i].rgb = rgb;
  }
  DmvBuf movie = {};
  char err[256];
  if (!status && !Dmv_Make(&o, frames, nframes, sound, sound_len, &movie, err, sizeof err)) {
    fprintf(stderr, "tovan-movie: %s\n", err);
    status = 1;
  }
  if (!status) {
    FILE *f = fopen(out_path, "wb");
    int written = f && fwrite(movie.data, 1, movie.len, f) == movie.len;
    // fclose writes out what is still buffered, so a full disk may show up only here.
    if (f && fclose(f) != 0) written = 0;
    if (!written) {
      fprintf(stderr, "tovan-movie: cannot write %s\n", out_path);
      status = 1;
    } else {
      printf("%s: %d frames, %zu bytes\n", out_path, nframes, movie.len);
    }
  }
  // Success and failure both pass through here once the frame array exists; the cast drops the
  // const of rgb.
  for (int i = 0; i < nframes; i++) free((void *)frames[i].rgb);
  free(frames);
  free(sound);
  DmvBuf_Free(&movie);
  return status;
}

// The list is owned here so that the early returns of Main_Run need not free it.
int main(int argc, char **argv) {
  const char **frame_paths = (const char **)calloc((size_t)argc, sizeof(char *));
  if (!frame_paths) return 1;
  int status = Main_Run(argc, argv, frame_paths);
  free(frame_paths);
  return status;
}
