// Sound-bank passes: the ".WPN" entries of archive 4 become the sound-effect bank "tovan.dsn"
// (each sound an "ExSE" block: tag, sample count, MPEG audio) and those of archive 3 the voice
// bank "tovan.dvc" (bare MPEG audio). A bank is a header, T index slots (T = entries of the
// source archive) and the sounds' data in conversion order; header and index are written last,
// so a bank left unfinished keeps a zero header, which the player takes as no bank.
#pragma once

#include "platform/dialog.h"

// Parameters of one bank pass.
struct BankPassParams {
  int archive;               // source archive number
  const char *file_name;     // bank file in the output folder
  const char *magic;         // 4 bytes of the header's signature
  int exse;                  // 1: each block starts with "ExSE" and the sample count
  int rate_index;            // into the bit-rate table
  const char *alloc_failed;  // status line when the index cannot be allocated
};

// One bank pass. 1 to let the run go on (also after a sound failed: the bank then keeps its
// zero header), 0 to stop it (file not created, no memory for the index).
int Conv_BankPass(DlgHandle window, const BankPassParams *params);
int Conv_SePass(DlgHandle window);
int Conv_VoicePass(DlgHandle window);
