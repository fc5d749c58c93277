// Sound-bank passes: the ".WPN" entries of archive 4 become the sound-effect bank "tovan.dsn"
// (each sound an "ExSE" block: tag, sample count, MPEG audio) and those of archive 3 the voice
// bank "tovan.dvc" (bare MPEG audio). A bank is a header, T index slots (T = entries of the
// source archive) and the sounds' data in conversion order; header and index are written last,
// and the whole file is written beside the bank and renamed over it only when complete, so a
// failed pass leaves the previous bank as it was.
#pragma once

#include "platform/dialog.h"

// Zero samples appended to every sound effect before encoding, counted in its sample count:
// the encoder's delay (576 + 529 = 1105 samples for an MPEG-2 layer III encoder at 22050 Hz)
// plus one frame (576 samples), rounded up to whole frames (3 x 576). The player plays exactly
// the counted samples of the decoded stream, whose first 1105 are the delay, so without them
// the effect's last 50 ms would never be heard.
enum { BANK_EFFECT_TAIL = 1728 };

// Parameters of one bank pass.
struct BankPassParams {
  int archive;               // source archive number
  const char *file_name;     // bank file in the output folder
  const char *magic;         // 4 bytes of the header's signature
  int exse;                  // 1: each block starts with "ExSE" and the sample count
  int rate_index;            // into the bit-rate table
  const char *alloc_failed;  // status line when the index cannot be allocated
};

// One bank pass. 1 when the bank is in place (sounds left out for their names or refused by
// the encoder are counted in g_conv.skipped), 0 to stop the run after the failure's message:
// the bank of the previous run is then untouched.
int Conv_BankPass(DlgHandle window, const BankPassParams *params);
int Conv_SePass(DlgHandle window);
int Conv_VoicePass(DlgHandle window);
