// Operations of other player modules that the script machine calls. They are declared here
// with the signatures of their own modules until those modules publish headers of their own;
// player/shell/pending.cpp holds weak stand-ins for the ones not built yet.
#pragma once

int Inp_TakeClick(void);                 // input: the click kind (0 = none); clears the latch
void Inp_GetPointer(int *x, int *y);     // input: the pointer in landscape coordinates
void Snd_StopVoice(int slot);            // sound: slot 0..3, or -1 for every voice
void Snd_StopBgm(int fade_ms);           // sound: stops the music
// Message window: the markup expansion of text into out (cap bytes, always terminated).
void Msg_Expand(const char *text, char *out, int cap);
