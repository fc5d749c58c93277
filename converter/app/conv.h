// Converter application: the options and run state shared by the dialog and the worker, the
// services every pass uses, and the passes the worker runs.
//
// Pass contract. Each pass takes the dialog window and returns 1 to let the run go on, or 0 to
// stop it after it has shown its own message (Conv_ErrorBox or its status line). A pass starts
// by setting g_conv.progress_total to its number of items and g_conv.progress_done to 0, calls
// Conv_SetProgressRange and Conv_ShowProgress, writes its status line with Conv_SetStatus, and
// after each item adds 1 to progress_done, calls Conv_ShowProgress and sleeps (Plat_Sleep).
// Every service below accepts a null window and then only keeps the run state, so a pass can
// be run without a dialog.
#pragma once
#include <cstdint>

#include "platform/dialog.h"
#include "platform/fontenum.h"

enum {
  CONV_PATH_SIZE = 260,
  CONV_FACE_SIZE = 32,
  CONV_NAME_SIZE = 11,  // a default character name: at most 10 bytes and a terminator
  CONV_ARCHIVES = 16,
  CONV_RATE_COUNT = 11,
};

// Control ids of the dialog.
enum {
  CONV_IDC_INSTALL = 1000,  // edit: install folder
  CONV_IDC_OUTPUT = 1001,   // edit: output folder
  CONV_IDC_BROWSE_INSTALL = 1002,
  CONV_IDC_BROWSE_OUTPUT = 1003,
  CONV_IDC_PROGRESS = 1004,
  CONV_IDC_STATUS = 1005,
  CONV_IDC_START = 1006,
  CONV_IDC_PERCENT = 1007,
  CONV_IDC_MAKE_BGM = 1009,
  CONV_IDC_MAKE_SE = 1010,
  CONV_IDC_MAKE_FONT = 1011,
  CONV_IDC_MAKE_MAIN = 1012,
  CONV_IDC_MAKE_VOICE = 1013,
  CONV_IDC_FONT_LIST = 1014,
  CONV_IDC_VOICE_RATE = 1015,
  CONV_IDC_BGM_SE_RATE = 1018,
  CONV_IDC_BGM_SE_LABEL = 1021,
  CONV_IDC_VOICE_LABEL = 1022,
  // Added by the port: what the install folder holds, cancelling a run, the closing summary
  // and the way from there to the game.
  CONV_IDC_INSTALL_HINT = 1030,  // static
  CONV_IDC_CANCEL = 1031,        // push button, enabled only while a run goes
  CONV_IDC_SUMMARY = 1032,       // static: files written, sizes, entries left out
  CONV_IDC_PLAY = 1033,          // push button: the player on the output folder
};

// How a run ended.
enum {
  CONV_RESULT_DONE = 0,     // every entry converted ("正常に終了しました.")
  CONV_RESULT_STOPPED = 1,  // a pass failed and has said why; or the run never started
  CONV_RESULT_SKIPPED = 3,  // finished, with entries left out (named on the status line)
  CONV_RESULT_CANCELLED = 4,  // the user stopped it; every output is as it was or whole
};

// Where a folder holds the desktop edition's archives.
enum {
  CONV_FOUND_NONE = 0,      // no archive there
  CONV_FOUND_EDITION = 1,   // the edition's folder: Data/KOVRAX*.WBP
  CONV_FOUND_DATA = 2,      // the edition's Data folder itself
  CONV_FOUND_ARCHIVES = 3,  // another folder holding KOVRAX*.WBP (media, a copy)
};

// Sent by the worker to the dialog as its last act (no parameters).
enum { CONV_WM_WORKER_DONE = DLG_WM_USER + 1 };

// Source archives used by the converter.
enum {
  CONV_ARC_MAIN0 = 0,  // images and scripts
  CONV_ARC_MAIN1 = 1,
  CONV_ARC_BGM = 2,
  CONV_ARC_VOICE = 3,
  CONV_ARC_SE = 4,
};

// Options and run state: one instance for the process, shared by the dialog thread and the
// worker. The worker reads the options without a lock; that is safe because every control
// that changes them is disabled for the whole run. In memory only (never stored), so worker
// keeps a full thread handle.
struct ConvState {
  char install_folder[CONV_PATH_SIZE];  // Shift-JIS, ends in '\' once a run starts
  char output_folder[CONV_PATH_SIZE];   // Shift-JIS, ends in '\' once a run starts
  char font_face[CONV_FACE_SIZE];       // face name for the font pass
  int make_main;                        // "tovan.dat"
  int make_font;                        // "tovan.dfn"
  int make_bgm;                         // BGM\*.MP3
  int make_se;                          // "tovan.dsn"
  int make_voice;                       // "tovan.dvc"
  int encoder_available;                // non-zero when the MP3 encoder is bound
  int bgm_se_rate_index;                // into CONV_BIT_RATES, for music and sound effects
  int voice_rate_index;                 // into CONV_BIT_RATES, for voices
  char name1[CONV_NAME_SIZE];           // default character names for "NAMEDATA.DMK"
  char name2[CONV_NAME_SIZE];
  int entry_count[CONV_ARCHIVES];  // entries of each source archive, from the source check
  int font_count;                  // fonts offered in the font list
  int progress_total;              // items of the current pass
  int progress_done;
  int last_percent;           // last percentage shown, -1 at start
  DlgThread worker;           // the running worker, or null
  DlgFolderLock output_lock;  // held on output_folder while a run writes into it
  // What a run tells its front end beyond the status line; set by the worker, each before the
  // status or progress change that shows it (those calls wait for the dialog thread).
  int pass_index;  // 1-based number of the pass running, 0 before the first
  int pass_count;  // passes the options ask for
  int notes;       // status lines that are notes worth keeping (skipped entries and the like)
  int skipped;     // entries left out of the output, counted for the closing summary
  int run_result;  // CONV_RESULT_* of the last run that ended
  // Where the archives were found in install_folder (CONV_FOUND_*): in its "Data" folder, or
  // in the folder itself (the edition's Data folder chosen, or media holding the archives).
  int found_kind;
  int archives_flat;  // 1: the archives lie in install_folder itself, not in its "Data"
  // The output folder the program chose itself: made without a question when missing.
  char default_output[CONV_PATH_SIZE];
  // What the last run wrote, for its closing summary.
  int files_written;
  uint64_t bytes_written;
  int bgm_files;  // music files this run made, and their bytes
  uint64_t bgm_bytes;
  int close_after_run;  // the window was closed during the run: it goes once the run ends
};
extern ConvState g_conv;

// Kilobits per second, in the order of both bit-rate lists.
extern const int CONV_BIT_RATES[CONV_RATE_COUNT];
// The bit rate (kbps) of a list index; an index outside the table gives its nearest end.
int Conv_BitRate(int index);

// Formats the path of source archive n: folder followed by "Data\KOVRAXnn.WBP" (folder may be
// null or empty for the relative path alone). 1 when it fits into cap bytes.
int Conv_ArchivePath(char *out, int cap, const char *folder, int n);

// ---- Services of the passes --------------------------------------------------------------
// A box without owner window, caption "エラー", error icon, OK button (Shift-JIS text).
void Conv_ErrorBox(const char *text);
// Puts text (Shift-JIS) into the status line.
void Conv_SetStatus(DlgHandle window, const char *text);
// Sets the progress bar's range to 0 .. progress_total (cut to 16 bits).
void Conv_SetProgressRange(DlgHandle window);
// Brings the bar and the percentage up to progress_done of progress_total; the percentage
// text is only rewritten when the integer percentage changes.
void Conv_ShowProgress(DlgHandle window);
// A note on the status line (format with one name, Shift-JIS), counted in g_conv.notes so a
// front end can keep it in view after the next status line.
void Conv_Note(DlgHandle window, const char *format, const char *name);
// An entry left out of the output (a name that is unsafe as a file name or repeats one already
// made, a sound the encoder refused): a note, also counted in g_conv.skipped, so the run ends
// with a summary and CONV_RESULT_SKIPPED.
void Conv_NoteSkipped(DlgHandle window, const char *format, const char *name);
// A name as it may be shown in a status line or a box: a copy where every character converts
// from Shift-JIS and is printable; any other byte is written as \xNN, so a damaged name is
// still readable and never turns the whole message unconvertible.
void Conv_ReadableName(const char *sjis, char *out, int cap);

// ---- Cancelling a run -----------------------------------------------------------------------
// Any thread may ask; the worker stops at its next safe point (between two entries, between
// two rows of glyphs), drops the file it was making and ends with CONV_RESULT_CANCELLED.
void Conv_RequestCancel(void);
int Conv_Cancelled(void);
// Cleared by the start of each run.
void Conv_ClearCancel(void);

// ---- Folders and messages (folders.cpp) ---------------------------------------------------
// A Shift-JIS path as the reader's system writes it: UTF-8 with '/' separators; bytes that do
// not convert are shown as \xNN. out is Shift-JIS again (for the boxes), cap bytes.
void Conv_ShownPath(const char *sjis_path, char *out, int cap);
// The host's reason for the last failed call (errno), as Shift-JIS text.
void Conv_Reason(char *out, int cap);
void Conv_ReasonOf(int err, char *out, int cap);
// An error box: format (Shift-JIS) filled with the path shown whole, then the reason on a line
// of its own. Written to stderr too (every box is).
void Conv_ErrorPath(const char *format, const char *sjis_path, const char *reason);
// Where folder (Shift-JIS, with or without a trailing separator) holds the archives;
// CONV_FOUND_*. *flat is set to 1 when they lie in the folder itself.
int Conv_LocateArchives(const char *folder, int *flat);
// The start values of the two folders when no option names them, in this order: the folders
// of the last run (converter.conf), the registry stand-in, an installation in a Wine prefix,
// mounted media holding the archives; else the install folder stays empty (the dialog hints
// at what to choose) or, in a build tree, the program's folder. Fills g_conv.
void Conv_DefaultFolders(void);
// The window looks around (the remembered folders, Wine prefixes, media) and remembers the
// folders of each run; the command line, whose folders are named by its options, does not.
void Conv_SetLookAround(int on);
int Conv_LooksAround(void);
// Looks in the Wine prefixes of the user for the edition's registry value; 1 with the folder
// (Shift-JIS, ending in a separator) in out.
int Conv_FindWineInstall(char *out, int cap);
// Host path of the file that remembers the folders: $XDG_CONFIG_HOME/tovan/converter.conf.
int Conv_ConfPath(char *out, int cap);
// Remembers the two folders of a run that started (replaced safely, never half written).
// 1 on success; a failure is only said on stderr.
int Conv_RememberFolders(void);

// ---- The passes, in the order the worker runs them --------------------------------------
int Conv_ImagePass(DlgHandle window);  // archives 0 and 1 into the open output archive
int Conv_BgmPass(DlgHandle window);    // archive 2 into BGM\*.MP3
int Conv_SePass(DlgHandle window);     // archive 4 into "tovan.dsn"
int Conv_VoicePass(DlgHandle window);  // archive 3 into "tovan.dvc"
int Conv_FontPass(DlgHandle window);   // "tovan.dfn" in font_face

// ---- Font list ----------------------------------------------------------------------------
// The font list is filled from this enumerator; null (the start value) means the desktop's
// (Plat_EnumFontFamilies). Set-up of the output modules (Img_BuildDitherTable,
// Font_PrepareTransform, Mp3Enc_Load and the rest) is declared in their own headers.
typedef int (*ConvFontSourceFn)(PlatFontFamilyFn fn, void *user);
void Conv_SetFontSource(ConvFontSourceFn source);

// ---- Application ----------------------------------------------------------------------------
// Program entry: returns the process exit code (always 0).
int Conv_Main(void *instance, int show_command);
int Conv_FindInstallFolder(void);
DlgHandle Conv_CreateMainWindow(void *instance, int show_command);
intptr_t Conv_DialogProc(DlgHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
void Conv_UpdateControls(DlgHandle window, int enable);
void Conv_ListFonts(DlgHandle window);
// out holds CONV_PATH_SIZE bytes: on entry the folder to open at (may be empty).
int Conv_BrowseFolder(DlgHandle window, char *out);
int Conv_PrepareOutputFolder(DlgHandle window, const char *folder);
int Conv_CreateFolderTree(const char *path);
int Conv_CheckSources(const char *install_folder);
int Conv_StartWorker(DlgHandle window);
// Updates the hint under the install folder: what the folder in its field holds.
void Conv_ShowInstallHint(DlgHandle window);
// Starts the player on the output folder (the program beside this one). 1 when started.
int Conv_StartPlayer(void);
// Gives up the output folder's lock of the run that ended (nothing when none is held).
void Conv_ReleaseOutput(void);
void Conv_Worker(DlgHandle window);

// ---- Start values and front ends ------------------------------------------------------------
// Sets every option and run-state field to its start value except the two folders (both
// emptied) and encoder_available (0): Conv_Main fills those.
void Conv_InitState(void);
// Called on the dialog thread right after the main window exists and before the message loop
// runs: a front end installs its change hook and starts driving the dialog from here.
typedef void (*ConvFrontEndFn)(DlgHandle window);
void Conv_SetFrontEnd(ConvFrontEndFn fn);

// ---- Shift-JIS path helpers ----------------------------------------------------------------
// Both '\' and '/' separate folders; a trail byte 0x5C of a double-byte character does not.
int Conv_EndsInSeparator(const char *path);
// Appends a separator unless the path already ends in one: '/' when its last separator is '/',
// else '\'. 0 when it does not fit into cap.
int Conv_AppendSeparator(char *path, int cap);
// The last separator of the path, or null.
char *Conv_LastSeparator(char *path);

// The dialog template (resource 101) with every control.
const DlgTemplate *Conv_DialogTemplate(void);

// ---- Command-line front end -------------------------------------------------------------------
// Parses the flags (UTF-8), runs the converter with them as a user would set the dialog, shows
// the status line and a progress bar on the terminal and returns the exit code: 0 when the
// run ended with success, 1 when it did not start or stopped, 2 for a usage error, 3 when it
// finished with skipped entries.
int Conv_CliMain(int argc, char **argv);
