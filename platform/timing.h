// Start-up timing for `player --timing`: named stages stamped on the real monotonic clock,
// measured from the start of the process, printed once the first picture is on screen.
#pragma once
#include <cstdio>

// Turns the marks on (they cost nothing while off).
void Plat_TimingEnable(int on);
int Plat_TimingEnabled(void);
// 1 for the whole run once turned on (the start-up report does not end it): the figures of the
// run itself (input to picture, sound) are printed too.
int Plat_TimingAsked(void);
// CLOCK_MONOTONIC in ms, the clock the input-to-picture lines are stamped with.
double Plat_MonotonicMs(void);
// Stamps a stage; `stage` must live to the report (a string literal). Only the first
// PLAT_TIMING_MAX stages are kept.
void Plat_TimingMark(const char *stage);
// Prints every stage as "timing: <ms since process start> ms  (+<ms since the one before>)
// <stage>" and forgets them; nothing when off or already printed.
void Plat_TimingReport(FILE *f);
