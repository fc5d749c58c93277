// tovan-demogen: makes the demo game's pictures and sounds, all drawn and synthesized here.
#pragma once

// Pictures for archive 0 (backgrounds, rule, window images, tone tables) into main_dir and the
// sprites for archive 1 into sprite_dir, as PNG (and raw .WBI tone tables). 1 or 0.
int Demo_Pictures(const char *main_dir, const char *sprite_dir);
// Music (44100 Hz stereo), voices and sound effects (22050 Hz mono) as WAV. 1 or 0.
int Demo_Music(const char *dir);
int Demo_Voices(const char *dir);
int Demo_Effects(const char *dir);
