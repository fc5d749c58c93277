/* Loaded before a tool in tests: every folder read fails with EIO after the folder was opened,
   as a damaged file system or a 32-bit program on a 64-bit file system can make it fail. */
#define _GNU_SOURCE
/* Both names are defined here, so neither may stand for the other (a 32-bit build with 64-bit
   file offsets makes readdir the name of readdir64). */
#undef _FILE_OFFSET_BITS
#undef _TIME_BITS
#include <dirent.h>
#include <errno.h>

struct dirent *readdir(DIR *d) {
  (void)d;
  errno = EIO;
  return 0;
}

struct dirent64 *readdir64(DIR *d) {
  (void)d;
  errno = EIO;
  return 0;
}
