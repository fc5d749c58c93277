// The entry loop every pass runs over a source archive: read each entry, upper-case its name,
// show it on the status line, hand it on, advance the progress bar and yield briefly so the
// dialog stays responsive.
#pragma once
#include <cstdint>

#include "converter/app/conv.h"
#include "converter/source/wave.h"

// One entry: `name` is upper-cased, `ext` points at its last '.' (or is null). The callback owns
// `payload` and frees it. Returns 1 to go on, 0 to stop the run (after reporting).
typedef int (*ConvEntryFn)(DlgHandle window, void *ctx, const char *name, const char *ext,
                           uint8_t *payload, uint32_t len);

// Walks source archive n ("KOVRAX%02d.WBP"). 1 when every entry was handled; 0 when the archive
// or an entry could not be read (reported here) or the callback stopped the run.
int Conv_WalkArchive(DlgHandle window, int n, ConvEntryFn each, void *ctx);

// The error box with one text argument (an entry or file name, shown readably) filled into
// format.
void Conv_ErrorArg(const char *format, const char *arg);

// Rebuilds a sound record as 22050 Hz mono PCM into job->out_pcm (the caller frees it). The
// payload is handed over and freed either way. On failure the box names the entry and 0 is
// returned.
int Conv_RecordToPcm(const char *name, uint8_t *payload, uint32_t len, WaveJob *job);
