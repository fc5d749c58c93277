// Start-up timing for `player --timing`: named stages stamped on the real monotonic clock,
// measured from the start of the process, printed once the first picture is on screen.
#pragma once
#include <cstdio>

// Turns the marks on (they cost nothing while off).
void Plat_TimingEnable(int on);
int Plat_TimingEnabled(void);
// Stamps a stage; `stage` must live to the report (a string literal). Only the first
// PLAT_TIMING_MAX stages are kept.
void Plat_TimingMark(const char *stage);
// Prints every stage as "timing: <ms since process start> ms  (+<ms since the one before>)
// <stage>" and forgets them; nothing when off or already printed.
void Plat_TimingReport(FILE *f);
