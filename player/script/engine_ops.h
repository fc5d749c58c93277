// Operations of other player modules that the script machine calls: input and the message
// window from their own headers, and the sound channels, declared here with their module's
// signatures until that module publishes its header (player/shell/pending.cpp holds weak
// stand-ins meanwhile).
#pragma once

#include "player/gfx/message.h"
#include "player/shell/input.h"

void Snd_StopVoice(int slot);   // sound: slot 0..3, or -1 for every voice
void Snd_StopBgm(int fade_ms);  // sound: stops the music
