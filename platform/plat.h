// Platform core: the few services of the host system that both programs use, behind functions
// of our own. Only platform/ includes system headers; everything else calls these.
//
// Paths given to these functions are Shift-JIS text as inside the system; the layer converts
// them to the host's UTF-8 and takes '\' as a path separator ('/' works too).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// ---- Time ---------------------------------------------------------------------------------
// Milliseconds since an arbitrary start, wrapping at 2^32; compare by unsigned subtraction.
uint32_t Plat_Ticks(void);
void Plat_Sleep(uint32_t ms);
// Virtual clock for tests and headless runs: while on, Plat_Ticks returns the virtual time,
// which only moves through Plat_AdvanceClock / Plat_SetClock (Plat_Sleep advances it too).
void Plat_UseVirtualClock(int on);
int Plat_IsVirtualClock(void);
void Plat_SetClock(uint32_t ms);
void Plat_AdvanceClock(uint32_t ms);

struct PlatLocalTime {
  int year, month, day;  // month 1..12
  int hour, minute, second;
  int weekday;           // 0 = Sunday
};
void Plat_LocalTime(PlatLocalTime *out);
// Tests fix the local time with this; a null pointer returns to the real clock.
void Plat_SetLocalTimeOverride(const PlatLocalTime *t);

// ---- Files --------------------------------------------------------------------------------
// Converts a Shift-JIS path to a host path (UTF-8, '/' separators) into out (cap bytes).
// Returns 1 on success, 0 if it does not fit or cannot be converted.
int Plat_HostPath(const char *sjis_path, char *out, size_t cap);
// A read-only mode ("r", "rb") opens only regular files, as Plat_OpenRegular does.
FILE *Plat_FOpen(const char *sjis_path, const char *mode);
struct PlatStat {
  int exists;
  int is_dir;
  uint64_t size;
  int64_t mtime_ns;  // last change, ns since 1970
};
int Plat_Stat(const char *sjis_path, PlatStat *out);  // 1 if it exists (links are followed)
int Plat_IsLink(const char *sjis_path);               // 1 if the name itself is a symbolic link
int Plat_MkDir(const char *sjis_path);                // 1 on success or if it already exists
int Plat_Remove(const char *sjis_path);               // 1 on success
int Plat_Rename(const char *sjis_from, const char *sjis_to);  // replaces the target; 1 on success
// 1 when files can be created in the folder (it exists and this user may write into it, on a
// medium that is not read-only).
int Plat_DirWritable(const char *sjis_dir);
// Wall-clock time in ns since 1970 on the clock files are stamped with (Plat_Stat's times): a
// file changed after this reading never shows an earlier time.
int64_t Plat_WallClockNs(void);

// ---- Reading data files -------------------------------------------------------------------
// Data is read only from regular files. The name is opened without blocking (a FIFO, a device
// or a link to one cannot stall the open or feed bytes without end), checked with fstat to be a
// regular file of at most max_size bytes (0: any size) and only then handed out for reading.
enum {
  PLAT_READ_OK = 0,
  PLAT_READ_MISSING = 1,      // no file of that name (or a path that cannot be converted)
  PLAT_READ_NOT_REGULAR = 2,  // a folder, FIFO, device or socket (links are followed)
  PLAT_READ_TOO_BIG = 3,      // larger than max_size
  PLAT_READ_FAILED = 4        // it exists but cannot be opened or read (errno tells why)
};
// The stream of the file, or null with *why (may be null) set and errno kept.
FILE *Plat_OpenRegularHost(const char *host_path, uint64_t max_size, int *why);
FILE *Plat_OpenRegular(const char *sjis_path, uint64_t max_size, int *why);
// The whole file in a new buffer (malloc, one zero byte past the end, freed by the caller).
// Returns a PLAT_READ_ value; on anything but PLAT_READ_OK *data is null and *size 0.
int Plat_ReadSmallFileHost(const char *host_path, size_t max_size, void **data, size_t *size);
int Plat_ReadSmallFile(const char *sjis_path, size_t max_size, void **data, size_t *size);
// What went wrong, for a message "<path>: <text>": err is the errno seen with PLAT_READ_FAILED.
const char *Plat_ReadProblem(int why, int err);

// Reads one line (without its newline) into line; 0 at the end of the file. A line longer than
// cap - 1 bytes or holding a zero byte is read to its end and marked *bad, so that it is
// skipped whole and no part of it (the tail of a long comment) is taken as a line of its own.
int Plat_ReadLine(FILE *f, char *line, size_t cap, int *bad);

// Read-only mapping of a whole file. An empty file maps with data == nullptr and size 0.
struct PlatMapping {
  const uint8_t *data;
  size_t size;
  int fd;  // -1 when unmapped
};
int Plat_MapFile(const char *sjis_path, PlatMapping *out);  // 1 on success
void Plat_UnmapFile(PlatMapping *m);                        // safe on an unmapped record

// Folder of the running executable, with a trailing '/', as a host (UTF-8) path.
const char *Plat_ProgramDir(void);
// The running executable's file name ("player" in the build tree, "tovan" installed), for
// usage texts; "" when it cannot be read.
const char *Plat_ProgramName(void);
// 1 when the program runs from an installed tree: its folder is a bin/ and the outside
// libraries are in the lib/tovan/ beside it, not in bin/ (the layout of cmake --install and
// the package); 0 in the build tree, which keeps them beside the programs.
int Plat_ProgramInstalled(void);
// The current folder with a trailing '/', as a host path ("./" when it cannot be read).
const char *Plat_CurrentDir(void);

// ---- Replacing files safely ---------------------------------------------------------------
// A new version of a file is written to a temporary file created exclusively in the target's
// folder (never through an existing name or a symbolic link planted there) and put in place
// only when complete: Plat_ReplaceCommit flushes and syncs it, renames it over the target
// (a link at the target name is replaced, not followed) and syncs the folder. A failed or
// abandoned write removes the temporary file and leaves the old target as it was.
enum { PLAT_HOST_PATH_MAX = 4096 };
struct PlatReplace {
  FILE *f;                          // open for writing and reading back; null when idle
  char temp[PLAT_HOST_PATH_MAX];    // host path of the temporary file
  char target[PLAT_HOST_PATH_MAX];  // host path of the file it replaces
};
// Returns the stream of the new file, or null (errno tells why) with r left idle.
FILE *Plat_ReplaceBegin(PlatReplace *r, const char *sjis_path);
FILE *Plat_ReplaceBeginHost(PlatReplace *r, const char *host_path);
// 1 when the new file is in place. On 0 the temporary file is gone and the target unchanged.
// r is idle afterwards either way.
int Plat_ReplaceCommit(PlatReplace *r);
// Closes and removes the temporary file; safe on an idle record.
void Plat_ReplaceAbort(PlatReplace *r);
// A group of replacements that stands or falls together (a converter run): from
// Plat_ReplaceDeferBegin on, Plat_ReplaceCommit (of any thread) completes and syncs each new
// file under its temporary name and returns 1, and Plat_ReplaceDeferEnd puts them all in place
// (commit 1) or removes them all, leaving every target as it was (commit 0). 1 when everything
// asked was done; else the first target that could not be put in place is in failed (host
// path) and the files after it are removed too.
void Plat_ReplaceDeferBegin(void);
int Plat_ReplaceDeferEnd(int commit, char *failed, size_t cap);
// 1 with the full path of the file that a symbolic link at host_path leads to, when that is a
// regular file owned by the user running the program (a settings file kept elsewhere and
// linked into place): a new version then replaces that file and the link stays. 0 when the
// name is no link, or a link to nothing, to something else or to another user's file; then the
// name itself is what gets replaced.
int Plat_OwnLinkTarget(const char *host_path, char *out, size_t cap);
// Whole-buffer forms of the above. 1 on success.
int Plat_WriteFileSafe(const char *sjis_path, const void *data, size_t size);
int Plat_WriteFileSafeHost(const char *host_path, const void *data, size_t size);
// Creates an empty file at a name nobody holds yet, reserving the name: 1 when created, -1 when
// something (a file, a link) is at the name already, 0 on any other failure.
int Plat_CreateNewHost(const char *host_path);
// Opens a scratch file under a fixed name for writing and reading: whatever is at the name
// (a stale file or a planted link, never a folder) is removed first and the file is created
// exclusively, so nothing outside is written through it. Null on failure.
FILE *Plat_FOpenScratch(const char *sjis_path);
// Removes what a killed writer left behind in a folder: regular files of this user named
// "<one of names>.XXXXXX" (the temporary names above, six letters or digits) that were last
// changed before not_after_ns (Plat_WallClockNs). Returns how many were removed.
int Plat_RemoveStaleTemps(const char *sjis_dir, const char *const *names, int count,
                          int64_t not_after_ns);

// ---- Small pictures ----------------------------------------------------------------------
// An RGB565 picture of w x h as PNG bytes (malloc, *size bytes), or null.
void *Plat_PngEncode565(const uint16_t *pixels, int w, int h, size_t *size);
// PNG bytes back to w x h RGB565 pixels; 0 when they are no PNG of exactly that size.
int Plat_PngDecode565(const void *data, size_t size, uint16_t *out, int w, int h);

// ---- Quitting on a signal ------------------------------------------------------------------
// SIGTERM, SIGHUP and SIGINT only note that the program should end (the main loop asks
// Plat_QuitSignal and takes its ordinary quit route); a second one while the first is still
// being handled ends the program at once. SIGXFSZ is ignored, so a file-size limit is an
// ordinary write error.
void Plat_CatchQuitSignals(void);
int Plat_QuitSignal(void);  // the signal that asked to quit, or 0
void Plat_ClearQuitSignal(void);  // tests

// ---- The user's folders -------------------------------------------------------------------
enum { PLAT_DIR_CONFIG = 0, PLAT_DIR_DATA = 1, PLAT_DIR_PICTURES = 2 };
// Host path of this program family's folder of that kind, with a trailing '/':
// $XDG_CONFIG_HOME/tovan/ (else ~/.config/tovan/), $XDG_DATA_HOME/tovan/ (else
// ~/.local/share/tovan/), $XDG_PICTURES_DIR/tovan/ (else the pictures folder named in
// ~/.config/user-dirs.dirs, else ~/Pictures/tovan/). Not created. 1 on success.
int Plat_UserDir(int kind, char *out, size_t cap);
// Creates a host folder and its missing parents (0777 less the umask). 1 when it exists
// afterwards as a folder.
int Plat_MkDirsHost(const char *host_path);

// ---- Text conversion (CP932) --------------------------------------------------------------
// Each returns the number of bytes / units written (without the terminator, which is always
// written when cap > 0), or -1 when the input cannot be converted or does not fit.
int Plat_SjisToUtf8(const char *sjis, char *out, size_t cap);
int Plat_Utf8ToSjis(const char *utf8, char *out, size_t cap);
int Plat_SjisToUtf16(const char *sjis, uint16_t *out, size_t cap);
int Plat_Utf16ToSjis(const uint16_t *wide, char *out, size_t cap);
// One Shift-JIS character (1 or 2 bytes) to a Unicode code point; 0 if not convertible.
uint32_t Plat_SjisCharToUnicode(const uint8_t *bytes, int len);

// ---- Message box --------------------------------------------------------------------------
enum { PLAT_MB_OK = 0x0, PLAT_MB_YESNO = 0x4, PLAT_MB_ICONSTOP = 0x10, PLAT_MB_ICONQUESTION = 0x20,
       PLAT_MB_ICONWARNING = 0x30, PLAT_MB_ICONINFO = 0x40 };
enum { PLAT_IDOK = 1, PLAT_IDYES = 6, PLAT_IDNO = 7 };
// Shows a modal box (Shift-JIS text and caption). Always written to stderr in UTF-8; shown in
// a window too when a display backend has installed a presenter. Returns the button chosen;
// with neither hook nor presenter an OK box returns PLAT_IDOK and a yes/no box PLAT_IDNO.
int Plat_MessageBox(const char *sjis_text, const char *sjis_caption, int style);
// Tests capture every box here; the hook's result becomes the box's result.
typedef int (*PlatMessageHook)(const char *sjis_text, const char *sjis_caption, int style);
void Plat_SetMessageHook(PlatMessageHook hook);
// Labels (UTF-8) for the two buttons of the yes/no boxes shown from now on, for a question
// whose answers are actions ("Open the converter" / "Quit"); null for either restores the
// usual Yes and No. Presenters read them with Plat_BoxButton.
void Plat_SetBoxButtons(const char *yes_utf8, const char *no_utf8);
// The label of a box button (PLAT_IDYES or PLAT_IDNO): the one set, else fallback.
const char *Plat_BoxButton(int id, const char *fallback);
// A display backend shows boxes through this (UTF-8 text); null removes it.
typedef int (*PlatMessagePresenter)(const char *utf8_text, const char *utf8_caption, int style);
void Plat_SetMessagePresenter(PlatMessagePresenter p);

// ---- Libraries ----------------------------------------------------------------------------
// A bare name (no separator) is looked for in the program's folder first, then in
// <program folder>/../lib/tovan/ (the installed layout), and nowhere else: never in the current
// folder or where the environment points. A name with a separator is taken as a (Shift-JIS)
// path, and only when it is absolute.
void *Plat_LoadLibrary(const char *name);
// The full paths a bare name is looked for at, "A, B", for a message that says where a
// missing library was looked for. 1 on success.
int Plat_LibraryPlaces(const char *name, char *out, size_t cap);
void *Plat_GetProc(void *lib, const char *symbol);
void Plat_FreeLibrary(void *lib);

// ---- Power --------------------------------------------------------------------------------
// Battery charge 0..100, or -1 when the machine reports none.
int Plat_BatteryPercent(void);
// Tests point the battery reading at a folder laid out like /sys/class/power_supply (host
// path); null returns to the real one.
void Plat_SetPowerSupplyDir(const char *host_dir);

// ---- Folders, programs and reasons --------------------------------------------------------
// Calls fn for every entry of a host folder except "." and "..", in no particular order, with
// is_dir set for folders (links followed). 0 when the folder cannot be read.
typedef void (*PlatDirEntryFn)(const char *name, int is_dir, void *user);
int Plat_ListDirHost(const char *host_dir, PlatDirEntryFn fn, void *user);
// The host's reason for the last failed call of this thread (errno), as UTF-8 text.
const char *Plat_LastErrorText(void);
// The host's reason for an error number, as UTF-8 text.
const char *Plat_ErrorText(int err);
// The error number of the last failed call of this thread.
int Plat_LastError(void);
// Host path of the first of names that is an executable file in the program's own folder
// (programs installed together find each other there). 1 with out filled.
int Plat_FindSibling(const char *const *names, int count, char *out, size_t cap);
// Starts a host program with argv (argv[0] its name, null-ended) in a session of its own, not
// waited for: it outlives this process. 1 when it was started.
int Plat_SpawnDetached(const char *host_program, const char *const *argv);

// ---- Translated texts ---------------------------------------------------------------------
// Texts the port adds to the programs (not those of the game or its tools) come in the
// reader's language through the message catalogs "tovan": their keys are the Japanese texts
// (UTF-8), shown as they are unless the locale's language has a catalog (English). The
// catalogs are looked for in <program folder>/../share/locale when installed, else in the
// build tree's locale/ beside bin/. Plat_InitTexts is called once, after setlocale.
void Plat_InitTexts(void);
// The text in the reader's language (UTF-8); the key itself when there is no translation.
const char *Plat_Text(const char *utf8_key);
