// MP3 encoding through the outside encoder library GOGO.DLL, bound at start-up by its ten MPGE_
// entry points, and the music pass that turns the ".WPN" entries of archive 2 into
// BGM\*.MP3. All sound is 16-bit mono PCM at 22050 Hz, fed to the library through an input
// callback; the library hands MPEG audio to an output callback, which writes it to the open
// output file as it stands. One encoding at a time, on the worker thread.
#pragma once
#include <cstdint>
#include <cstdio>

#include "platform/dialog.h"

enum {
  MP3ENC_RATE = 22050,
  MP3ENC_BATCH = 100,  // frames per Mp3Enc_Run call between 1 ms sleeps
};

// Binds the library (by name, then through the two registry keys); returns its version code,
// 0 when it is missing, lacks an entry point or reports version 0.
uint32_t Mp3Enc_Load(void);
// Releases the library and clears the binding.
void Mp3Enc_Unload(void);
// The library's version text ("" when none is bound).
const char *Mp3Enc_VersionText(void);

// Sets up one encoding of len bytes of PCM into file at kbps. 1 when the library accepted
// the set-up; only then may Mp3Enc_Run be called.
int Mp3Enc_Encode(const uint8_t *pcm, uint32_t len, FILE *file, int kbps);
// Runs up to batch frames; 1 when the encoding finished (the coder is closed), 0 when frames
// remain.
int Mp3Enc_Run(int batch);
// A whole sound: Mp3Enc_Encode, then Mp3Enc_Run (MP3ENC_BATCH) with 1 ms sleeps until done.
// 0 when the set-up was refused (nothing was written).
int Mp3Enc_EncodeAll(const uint8_t *pcm, uint32_t len, FILE *file, int kbps);
// Bytes the output callback received in the last encoding, and whether writing any of them
// to the file failed.
uint32_t Mp3Enc_Written(void);
int Mp3Enc_WriteFailed(void);

// The two callbacks as the library calls them (exposed for tests).
int Mp3Enc_InputCallback(void *buf, uint32_t len);
int Mp3Enc_OutputCallback(void *buf, uint32_t len);

// The uninstaller path of the registry fallback to the library's file name: everything after
// the last '\' becomes "GOGO.DLL" and the leading quotation mark is skipped. 0 when the text
// has no '\' or the result does not fit cap bytes.
int Mp3Enc_PathFromUninstall(const char *uninstall, char *out, int cap);

// 1 when a name may be used as a file name inside an output folder: it holds no path
// separator, no drive colon, and is not "." or "..".
int Conv_SafeFileName(const char *name);

// The music pass: archive 2 into BGM\*.MP3 in g_conv.output_folder. 1 on success, 0 after a
// reported failure.
int Conv_BgmPass(DlgHandle window);
