// Scratch files for fuzz targets: one folder of this process's own under the temporary folder,
// removed with everything in it when the process ends, so targets never share files.
#pragma once
#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

// Removes a folder and everything below it (no links are followed: lstat).
inline void Fuzz_RemoveTree(const std::string &dir) {
  if (DIR *d = opendir(dir.c_str())) {
    while (struct dirent *e = readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      std::string path = dir + "/" + name;
      struct stat st;
      if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        Fuzz_RemoveTree(path);
      else
        unlink(path.c_str());
    }
    closedir(d);
  }
  rmdir(dir.c_str());
}

// The folder, with a trailing '/'; made on first use.
inline const std::string &Fuzz_ScratchDir(void) {
  static std::string dir;
  if (dir.empty()) {
    const char *tmp = getenv("TMPDIR");
    std::string tmpl = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/tovan_fuzz_XXXXXX";
    if (!mkdtemp(&tmpl[0])) abort();
    dir = tmpl + "/";
    atexit([] { Fuzz_RemoveTree(dir.substr(0, dir.size() - 1)); });
  }
  return dir;
}

inline std::string Fuzz_ScratchFile(const char *name) { return Fuzz_ScratchDir() + name; }

// Writes the bytes as the whole file; a file that cannot be written ends the run.
inline void Fuzz_WriteFile(const std::string &path, const uint8_t *data, size_t size) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) abort();
  if (size && fwrite(data, 1, size, f) != size) abort();
  fclose(f);
}
