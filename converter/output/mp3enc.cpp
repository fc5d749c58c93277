// MP3 encoding through GOGO.DLL and the music pass.
//
// The binding record holds the library and its ten entry points; all of them must be found or
// the library is not used at all. The input state is the one encoding in progress: a cursor
// into the caller's PCM block, the bytes still to offer, the bytes the output callback
// received and the open output file. The library pulls PCM through Mp3Enc_InputCallback and
// pushes MPEG audio through Mp3Enc_OutputCallback, both inside MPGE_processFrame.
#include "converter/output/mp3enc.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/names.h"
#include "converter/app/conv.h"
#include "converter/app/strings.h"
#include "converter/output/walk.h"
#include "converter/source/wave.h"
#include "converter/source/wbp.h"
#include "encoder/mpge.h"
#include "platform/plat.h"
#include "platform/registry.h"

struct Mp3EncBinding {
  void *library;
  uint32_t version_code;
  char version_text[MPGE_VERSION_TEXT_SIZE];
  MpgeInitializeWorkFn initialize_work;
  MpgeSetConfigureFn set_configure;
  MpgeGetConfigureFn get_configure;
  MpgeDetectConfigureFn detect_configure;
  MpgeProcessFrameFn process_frame;
  MpgeCloseCoderFn close_coder;
  MpgeEndCoderFn end_coder;
  MpgeGetUnitStatesFn get_unit_states;
  MpgeProcessTrackFn process_track;
  MpgeGetVersionFn get_version;
};

struct Mp3EncInput {
  const uint8_t *cursor;
  uint32_t remaining;
  uint32_t written;
  FILE *file;
  int write_failed;
};

static Mp3EncBinding g_mp3;   // process lifetime: from Mp3Enc_Load to Mp3Enc_Unload
static Mp3EncInput g_mp3_in;  // the encoding in progress

static const char MP3_LIBRARY_NAME[] = "GOGO.DLL";
static const char MP3_USER_KEY[] = "Software\\MarineCat\\GOGO_DLL";
static const char MP3_USER_VALUE[] = "INSTPATH";
static const char MP3_MACHINE_KEY[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\WinGOGO";
static const char MP3_MACHINE_VALUE[] = "UninstallString";
enum { MP3_REG_TEXT = 260 };

// Reads a string value of a registry key into out (cap bytes); 1 when it was there.
static int Mp3Enc_ReadRegistry(int root, const char *subkey, const char *value, char *out,
                               size_t cap) {
  RegKey key;
  out[0] = 0;
  if (!Reg_OpenKey(root, subkey, &key)) return 0;
  int ok = Reg_QueryString(key, value, out, cap);
  Reg_CloseKey(key);
  return ok && out[0];
}

// Library lookup in the order the desktop edition's users installed it: by name, the
// encoder's own registry entry, then the folder of its uninstaller.
static void *Mp3Enc_FindLibrary(void) {
  void *lib = Plat_LoadLibrary(MP3_LIBRARY_NAME);
  if (lib) return lib;
  char text[MP3_REG_TEXT];
  if (Mp3Enc_ReadRegistry(REG_CURRENT_USER, MP3_USER_KEY, MP3_USER_VALUE, text, sizeof text)) {
    lib = Plat_LoadLibrary(text);
    if (lib) return lib;
  }
  char path[MP3_REG_TEXT + 16];
  if (Mp3Enc_ReadRegistry(REG_LOCAL_MACHINE, MP3_MACHINE_KEY, MP3_MACHINE_VALUE, text,
                          sizeof text) &&
      Mp3Enc_PathFromUninstall(text, path, (int)sizeof path))
    lib = Plat_LoadLibrary(path);
  if (!lib) {
    char places[2 * PLAT_HOST_PATH_MAX];
    if (!Plat_LibraryPlaces(MP3_LIBRARY_NAME, places, sizeof places))
      snprintf(places, sizeof places, "?");
    fprintf(stderr, "converter: the MP3 encoder %s is missing (looked for: %s, and the paths the "
                    "registry file names); sound is not converted\n", MP3_LIBRARY_NAME, places);
  }
  return lib;
}

int Mp3Enc_PathFromUninstall(const char *uninstall, char *out, int cap) {
  if (!uninstall || cap < 1) return 0;
  const char *start = uninstall[0] == '"' ? uninstall + 1 : uninstall;
  // The last '\' that is a character of its own, not the trail byte of a two-byte one.
  const char *last = nullptr;
  for (const char *p = start; *p; p++) {
    if (Name_IsLeadByte((unsigned char)*p) && p[1]) {
      p++;
      continue;
    }
    if (*p == '\\') last = p;
  }
  if (!last) return 0;
  size_t keep = (size_t)(last - start) + 1;
  if (keep + sizeof MP3_LIBRARY_NAME > (size_t)cap) return 0;
  memcpy(out, start, keep);
  memcpy(out + keep, MP3_LIBRARY_NAME, sizeof MP3_LIBRARY_NAME);
  return 1;
}

void Mp3Enc_Unload(void) {
  if (g_mp3.library) Plat_FreeLibrary(g_mp3.library);
  memset(&g_mp3, 0, sizeof g_mp3);
}

uint32_t Mp3Enc_Load(void) {
  Mp3Enc_Unload();
  g_mp3.library = Mp3Enc_FindLibrary();
  if (!g_mp3.library) return 0;
  void *lib = g_mp3.library;
  g_mp3.initialize_work = (MpgeInitializeWorkFn)Plat_GetProc(lib, "MPGE_initializeWork");
  g_mp3.set_configure = (MpgeSetConfigureFn)Plat_GetProc(lib, "MPGE_setConfigure");
  g_mp3.get_configure = (MpgeGetConfigureFn)Plat_GetProc(lib, "MPGE_getConfigure");
  g_mp3.detect_configure = (MpgeDetectConfigureFn)Plat_GetProc(lib, "MPGE_detectConfigure");
  g_mp3.process_frame = (MpgeProcessFrameFn)Plat_GetProc(lib, "MPGE_processFrame");
  g_mp3.close_coder = (MpgeCloseCoderFn)Plat_GetProc(lib, "MPGE_closeCoder");
  g_mp3.end_coder = (MpgeEndCoderFn)Plat_GetProc(lib, "MPGE_endCoder");
  g_mp3.get_unit_states = (MpgeGetUnitStatesFn)Plat_GetProc(lib, "MPGE_getUnitStates");
  g_mp3.process_track = (MpgeProcessTrackFn)Plat_GetProc(lib, "MPGE_processTrack");
  g_mp3.get_version = (MpgeGetVersionFn)Plat_GetProc(lib, "MPGE_getVersion");
  // Three of them are never called, but a library without any of the ten is not this one.
  int ok = g_mp3.initialize_work && g_mp3.set_configure && g_mp3.get_configure &&
           g_mp3.detect_configure && g_mp3.process_frame && g_mp3.close_coder && g_mp3.end_coder &&
           g_mp3.get_unit_states && g_mp3.process_track && g_mp3.get_version;
  if (!ok) {
    Mp3Enc_Unload();
    return 0;
  }
  g_mp3.get_version(&g_mp3.version_code, g_mp3.version_text);
  g_mp3.version_text[MPGE_VERSION_TEXT_SIZE - 1] = 0;
  if (g_mp3.version_code == 0) {
    // A library that calls itself version 0 is not usable; keep nothing of it bound.
    Mp3Enc_Unload();
    return 0;
  }
  return g_mp3.version_code;
}

const char *Mp3Enc_VersionText(void) { return g_mp3.version_text; }

int Mp3Enc_InputCallback(void *buf, uint32_t len) {
  if (g_mp3_in.remaining == 0) return 1;
  uint32_t n = len < g_mp3_in.remaining ? len : g_mp3_in.remaining;
  memcpy(buf, g_mp3_in.cursor, n);
  memset((uint8_t *)buf + n, 0, len - n);
  g_mp3_in.cursor += n;
  g_mp3_in.remaining -= n;
  return 0;
}

int Mp3Enc_OutputCallback(void *buf, uint32_t len) {
  if (buf) {
    if (!g_mp3_in.file || fwrite(buf, 1, len, g_mp3_in.file) != len) g_mp3_in.write_failed = 1;
    g_mp3_in.written += len;
  }
  return 0;
}

int Mp3Enc_Encode(const uint8_t *pcm, uint32_t len, FILE *file, int kbps) {
  if (!pcm) return 0;
  memset(&g_mp3_in, 0, sizeof g_mp3_in);
  g_mp3_in.file = file;
  if (!file || !g_mp3.library) return 0;
  if (g_mp3.initialize_work() != 0) return 0;
  g_mp3_in.cursor = pcm;
  g_mp3_in.remaining = len;
  g_mp3_in.written = 0;
  MpgeSource source;
  source.input = Mp3Enc_InputCallback;
  source.size = 0;
  source.bits = 16;
  source.rate = MP3ENC_RATE;
  source.channels = 1;
  if (g_mp3.set_configure(MPGE_SET_INPUT, MPGE_IO_CALLBACK, &source) != 0 ||
      g_mp3.set_configure(MPGE_SET_OUTPUT, MPGE_IO_CALLBACK, (const void *)Mp3Enc_OutputCallback) !=
          0 ||
      g_mp3.set_configure(MPGE_SET_MODE, source.channels - 1, nullptr) != 0 ||
      g_mp3.set_configure(MPGE_SET_BITRATE, (uint32_t)kbps, nullptr) != 0 ||
      g_mp3.set_configure(MPGE_SET_OUT_RATE, MP3ENC_RATE, nullptr) != 0)
    return 0;
  static const uint32_t zero_settings[] = {10, 11, 12, 13, 38, 39, 40};
  for (uint32_t id : zero_settings) g_mp3.set_configure(id, 0, nullptr);
  return g_mp3.detect_configure() == 0;
}

int Mp3Enc_Run(int batch) {
  if (!g_mp3.library) return 1;
  for (int i = 0; i < batch; i++) {
    if (g_mp3.process_frame() != 0) {
      g_mp3.close_coder();
      g_mp3.end_coder();
      return 1;
    }
  }
  return 0;
}

int Mp3Enc_EncodeAll(const uint8_t *pcm, uint32_t len, FILE *file, int kbps) {
  if (!Mp3Enc_Encode(pcm, len, file, kbps)) return 0;
  while (!Mp3Enc_Run(MP3ENC_BATCH)) Plat_Sleep(1);
  return 1;
}

uint32_t Mp3Enc_Written(void) { return g_mp3_in.written; }
int Mp3Enc_WriteFailed(void) { return g_mp3_in.write_failed; }

int Conv_SafeFileName(const char *name) {
  if (!name || !name[0] || strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return 0;
  for (const unsigned char *p = (const unsigned char *)name; *p; p++) {
    if (Name_IsLeadByte(*p)) {
      // A lead byte takes only a trail byte with it: "\x81/" is no character, and its '/'
      // would still separate folders on this system.
      unsigned char t = p[1];
      if (!((t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFC))) return 0;
      p++;
      continue;
    }
    if (*p == '\\' || *p == '/' || *p == ':' || *p < 0x20) return 0;
  }
  // The name must also have a form on this system's file names.
  char host[WBP_NAME_SIZE * 3 + 16];
  return Plat_SjisToUtf8(name, host, sizeof host) >= 0 && !strchr(host, '/');
}

// The music files made so far in this pass, so that two entries whose names are equal once
// upper-cased do not write the same file.
struct MusicWalk {
  char (*made)[WBP_NAME_SIZE + 8];
  int count, cap;
};

static int Mp3_AlreadyMade(const MusicWalk *w, const char *file_name) {
  for (int i = 0; i < w->count; i++)
    if (strcmp(w->made[i], file_name) == 0) return 1;
  return 0;
}

// One music entry (already upper-cased): PCM, then BGM\<name>.MP3, written beside the file it
// replaces and renamed over it only when complete. payload is handed over and freed. 1 to go
// on, 0 to stop the run.
static int Mp3_ConvertMusic(DlgHandle window, MusicWalk *w, const char *name, uint8_t *payload,
                            uint32_t len) {
  char file_name[WBP_NAME_SIZE + 8];
  snprintf(file_name, sizeof file_name, "%s", name);
  char *dot = strrchr(file_name, '.');
  if (dot) strcpy(dot, ".MP3");
  if (!Conv_SafeFileName(file_name) || Mp3_AlreadyMade(w, file_name)) {
    // The name would reach outside the BGM folder, or names a file this pass has made: this
    // music is left out.
    free(payload);
    Conv_NoteSkipped(
        window, Conv_SafeFileName(file_name) ? STR_SKIPPED_DUPLICATE : STR_SKIPPED_UNSAFE, name);
    return 1;
  }
  WaveJob job;
  if (!Conv_RecordToPcm(name, payload, len, &job)) return 0;
  char path[CONV_PATH_SIZE + WBP_NAME_SIZE + 16];
  snprintf(path, sizeof path, "%sBGM", g_conv.output_folder);
  Plat_MkDir(path);  // an existing folder is fine; a missing one shows when the file fails
  int linked = Plat_IsLink(path);  // a link planted as the folder would take the files elsewhere
  size_t used = strlen(path);
  snprintf(path + used, sizeof path - used, "\\%s", file_name);
  PlatReplace r;
  FILE *f = linked ? nullptr : Plat_ReplaceBegin(&r, path);
  if (!f) {
    char reason[256];
    Conv_Reason(reason, sizeof reason);
    if (linked) Conv_ReasonOf(ELOOP, reason, sizeof reason);
    free(job.out_pcm);
    Conv_ErrorPath(STR_FILE_CREATE_FAILED, path, reason);
    return 0;
  }
  int encoded =
      Mp3Enc_EncodeAll(job.out_pcm, job.out_len, f, Conv_BitRate(g_conv.bgm_se_rate_index));
  free(job.out_pcm);
  if (!encoded) {
    // The encoder refused this sound: a file of the same name from an earlier run stays.
    Plat_ReplaceAbort(&r);
    Conv_NoteSkipped(window, STR_SKIPPED_MP3, name);
    return 1;
  }
  if (Mp3Enc_WriteFailed() || !Plat_ReplaceCommit(&r)) {
    Plat_ReplaceAbort(&r);  // nothing left to do after a failed commit; the old file stays
    Conv_ErrorArg(STR_WRITE_FAILED, file_name);
    return 0;
  }
  if (w->count < w->cap) memcpy(w->made[w->count++], file_name, sizeof w->made[0]);
  g_conv.bgm_files++;
  g_conv.bgm_bytes += Mp3Enc_Written();
  return 1;
}

// Sound records become music files; anything else in the archive is passed over.
static int Mp3_MusicEntry(DlgHandle window, void *ctx, const char *name, const char *ext,
                          uint8_t *payload, uint32_t len) {
  if (ext && strcmp(ext, ".WPN") == 0)
    return Mp3_ConvertMusic(window, (MusicWalk *)ctx, name, payload, len);
  free(payload);
  return 1;
}

int Conv_BgmPass(DlgHandle window) {
  MusicWalk walk = {nullptr, 0, g_conv.entry_count[CONV_ARC_BGM]};
  if (walk.cap < 0) walk.cap = 0;
  walk.made =
      (char(*)[WBP_NAME_SIZE + 8]) calloc(walk.cap ? (size_t)walk.cap : 1, sizeof walk.made[0]);
  if (!walk.made) {
    Conv_ErrorBox(STR_BGM_FAILED);
    return 0;
  }
  int ok = Conv_WalkArchive(window, CONV_ARC_BGM, Mp3_MusicEntry, &walk);
  free(walk.made);
  return ok;
}
