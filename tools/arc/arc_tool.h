// tovan-arc: the archive tool. Each verb is a row {name, handler, help} of the table in
// main.cpp; a verb lives in a file of its own and uses the helpers below.
#pragma once
#include <cstdint>

struct ArcVerb {
  const char *name;
  int (*run)(int argc, char **argv);  // arguments after the verb; returns the exit code
  const char *usage;                  // "list <archive>"
  const char *help;                   // one line
};

enum { ARC_EXIT_OK = 0, ARC_EXIT_ERROR = 1, ARC_EXIT_USAGE = 2 };

// Prints "tovan-arc: <message>" to stderr (printf style).
void Tool_Error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Opens a host (UTF-8) archive path for reading through the archive reader. Checks the file's
// header itself first so that a bad file gets a clear message. 1 on success (the archive is
// then open until Tool_CloseArchive), 0 after printing why not.
int Tool_OpenArchive(const char *host_path);
void Tool_CloseArchive(void);
// An entry name (Shift-JIS) as printable UTF-8 into out; in a name that does not convert or
// holds control bytes, every byte outside printable ASCII is shown as \xNN.
void Tool_NameToUtf8(const char *sjis, char *out, int cap);
// Whether a Shift-JIS entry name may become a file name inside an output folder: no path
// separator, no drive colon, not empty, not "." or "..".
int Tool_IsSafeFileName(const char *sjis);
// Writes len bytes to a host path through a temporary file renamed over it when complete (a
// link at the path is replaced, not followed; a failed write leaves the old file); 1 on
// success, 0 after printing why not.
int Tool_WriteFile(const char *host_path, const uint8_t *data, uint32_t len);
