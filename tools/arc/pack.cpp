// Verb "pack": every plain file of a folder becomes an entry (sorted by file name, so the same
// folder always gives the same archive). Names are the file names in Shift-JIS, upper-cased by
// the writer; a name that does not convert, is longer than 31 bytes or clashes with another
// after upper-casing stops the run. Empty files are stored plain (there is nothing to
// compress), all others compressed.
#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "common/archive.h"
#include "common/names.h"
#include "platform/plat.h"
#include "tools/arc/arc_tool.h"

struct PackFile {
  std::string host_name;  // UTF-8 file name
  std::string entry;      // Shift-JIS, upper-cased
};

static bool ReadWhole(const std::string &path, std::vector<uint8_t> *out) {
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return false;
  out->clear();
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
    out->insert(out->end(), buf, buf + n);
    if (out->size() > (size_t)INT32_MAX) break;
  }
  bool ok = !ferror(f);
  fclose(f);
  return ok;
}

// The files of folder that become entries; false after printing why not.
static bool CollectFiles(const std::string &folder, const char *archive,
                         std::vector<PackFile> *files) {
  DIR *dir = opendir(folder.c_str());
  if (!dir) {
    Tool_Error("cannot read folder %s: %s", folder.c_str(), strerror(errno));
    return false;
  }
  char archive_real[PATH_MAX];
  bool have_archive = realpath(archive, archive_real) != nullptr;
  std::vector<std::string> names;
  // A failed read of the folder is an error, never taken for its end: an archive packed from
  // part of a folder would be missing entries without a word.
  for (;;) {
    errno = 0;
    struct dirent *e = readdir(dir);
    if (!e) {
      if (errno == 0) break;
      Tool_Error("cannot read folder %s: %s", folder.c_str(), strerror(errno));
      closedir(dir);
      return false;
    }
    std::string path = folder + e->d_name;
    struct stat sb;
    if (e->d_name[0] == '.' && (!e->d_name[1] || !strcmp(e->d_name, ".."))) continue;
    if (stat(path.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) {
      fprintf(stderr, "tovan-arc: %s is not a plain file, skipped\n", path.c_str());
      continue;
    }
    char real[PATH_MAX];
    if (have_archive && realpath(path.c_str(), real) && !strcmp(real, archive_real)) continue;
    names.push_back(e->d_name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  std::set<std::string> seen;
  for (const std::string &n : names) {
    char sjis[ARC_NAME_SIZE * 4];
    if (Plat_Utf8ToSjis(n.c_str(), sjis, sizeof sjis) < 0) {
      Tool_Error("%s: the file name cannot be written in Shift-JIS", n.c_str());
      return false;
    }
    if (strlen(sjis) >= ARC_NAME_SIZE) {
      Tool_Error("%s: the name is longer than %d bytes in Shift-JIS", n.c_str(),
                 ARC_NAME_SIZE - 1);
      return false;
    }
    Name_Upper(sjis);
    if (!seen.insert(sjis).second) {
      Tool_Error("%s: another file has the same entry name once upper-cased", n.c_str());
      return false;
    }
    files->push_back(PackFile{n, sjis});
  }
  return true;
}

int Verb_Pack(int argc, char **argv) {
  if (argc != 2) {
    Tool_Error("usage: tovan-arc pack <folder> <archive>");
    return ARC_EXIT_USAGE;
  }
  std::string folder = argv[0];
  if (folder.empty() || folder.back() != '/') folder += '/';
  std::vector<PackFile> files;
  if (!CollectFiles(folder, argv[1], &files)) return ARC_EXIT_ERROR;

  std::string archive = argv[1];
  size_t slash = archive.rfind('/');
  std::string out_folder = slash == std::string::npos ? "./" : archive.substr(0, slash + 1);
  char sjis_folder[4096], sjis_archive[4096];
  if (Plat_Utf8ToSjis(out_folder.c_str(), sjis_folder, sizeof sjis_folder) < 0 ||
      Plat_Utf8ToSjis(archive.c_str(), sjis_archive, sizeof sjis_archive) < 0) {
    Tool_Error("%s: the path cannot be written in Shift-JIS", archive.c_str());
    return ARC_EXIT_ERROR;
  }
  if (!Arc_BeginWrite(sjis_folder)) {
    Tool_Error("cannot create the temporary file in %s", out_folder.c_str());
    return ARC_EXIT_ERROR;
  }
  std::vector<uint8_t> data;
  uint64_t total = 0;
  for (const PackFile &f : files) {
    std::string path = folder + f.host_name;
    if (!ReadWhole(path, &data)) {
      Tool_Error("cannot read %s: %s", path.c_str(), strerror(errno));
      Arc_AbortWrite();
      return ARC_EXIT_ERROR;
    }
    if (data.size() > (size_t)INT32_MAX) {
      Tool_Error("%s: too large for an archive entry", path.c_str());
      Arc_AbortWrite();
      return ARC_EXIT_ERROR;
    }
    int compress = data.empty() ? 0 : 1;
    if (!Arc_AddEntry(f.entry.c_str(), data.data(), (int32_t)data.size(), compress)) {
      Tool_Error("%s: could not be added (write failed or archive full)", path.c_str());
      Arc_AbortWrite();
      return ARC_EXIT_ERROR;
    }
    total += data.size();
  }
  if (!Arc_FinishWrite(sjis_archive)) {
    Tool_Error("cannot write %s", archive.c_str());
    return ARC_EXIT_ERROR;
  }
  // What was packed and what it takes on disk: the entries' own bytes, then the archive's size
  // with its table and the compression.
  struct stat sb;
  unsigned long long stored = stat(archive.c_str(), &sb) == 0 ? (unsigned long long)sb.st_size : 0;
  printf("packed %zu %s (%llu bytes) into %s: %llu bytes\n", files.size(),
         files.size() == 1 ? "entry" : "entries", (unsigned long long)total, archive.c_str(), stored);
  return ARC_EXIT_OK;
}
