// tovan-demogen: draws and synthesizes the demo game's pictures and sounds into the folders
// that tovan-wbpack turns into the desktop archives.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "tools/demogen/demogen.h"

// Checks the command line, makes OUTDIR and its six subfolders, then runs the generators in turn,
// each writing into its own folder. The first failure ends the run with status 1, and files
// already written stay.
static const char USAGE[] =
    "usage: tovan-demogen OUTDIR\n"
    "\n"
    "Writes the demo game's sources, one folder per desktop archive:\n"
    "  OUTDIR/arc0  backgrounds, rule image, window images (PNG), tone table SEPIA.WBI\n"
    "  OUTDIR/arc1  sprites (PNG with alpha)\n"
    "  OUTDIR/arc2  music (WAV, 44100 Hz stereo)\n"
    "  OUTDIR/arc3  voices (WAV, 22050 Hz mono)\n"
    "  OUTDIR/arc4  sound effects (WAV, 22050 Hz mono)\n"
    "  OUTDIR/movie the opening movie's frames F000.png .. F047.png and OPENING.wav\n";

// An existing folder counts as success, so a rerun into the same OUTDIR works; any other existing
// file fails. mkdir creates one level only, so the parent must exist.
static int MakeDir(const char *path) {
  struct stat st;
  if (stat(path, &st) == 0) return S_ISDIR(st.st_mode);
  return mkdir(path, 0755) == 0;
}

int main(int argc, char **argv) {
  // The argc test comes first, so argv[1] is read only when present. Only --help exits 0; other
  // misuse exits 2.
  if (argc != 2 || argv[1][0] == '-') {
    fputs(USAGE, argc == 2 && !strcmp(argv[1], "--help") ? stdout : stderr);
    return argc == 2 && !strcmp(argv[1], "--help") ? 0 : 2;
  }
  char dirs[6][1024];
  if (!MakeDir(argv[1])) {
    fprintf(stderr, "tovan-demogen: cannot make the folder %s\n", argv[1]);
    return 1;
  }
  for (int i = 0; i < 6; i++) {
    if (i < 5)
      snprintf(dirs[i], sizeof dirs[i], "%s/arc%d", argv[1], i);
    else
      snprintf(dirs[i], sizeof dirs[i], "%s/movie", argv[1]);
    if (!MakeDir(dirs[i])) {
      fprintf(stderr, "tovan-demogen: cannot make the folder %s\n", dirs[i]);
      return 1;
    }
  }
  // The cast keeps the fraction: 48 frames at 15 per second give 3.2 seconds of sound, where
  // integer division would give 3.
  if (!Demo_Pictures(dirs[0], dirs[1]) || !Demo_Music(dirs[2]) || !Demo_Voices(dirs[3]) ||
      !Demo_Effects(dirs[4]) || !Demo_MovieFrames(dirs[5], DEMO_MOVIE_FRAMES) ||
      !Demo_MovieSound(dirs[5], (float)DEMO_MOVIE_FRAMES / DEMO_MOVIE_RATE))
    return 1;
  return 0;
}
