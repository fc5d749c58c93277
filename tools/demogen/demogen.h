// tovan-demogen: makes the demo game's pictures and sounds, all drawn and synthesized here.
#pragma once

// Pictures for archive 0 (backgrounds, rule, window images, tone tables) into main_dir and the
// sprites for archive 1 into sprite_dir, as PNG (and raw .WBI tone tables). 1 or 0.
int Demo_Pictures(const char *main_dir, const char *sprite_dir);
// Music (44100 Hz stereo), voices and sound effects (22050 Hz mono) as WAV. 1 or 0.
int Demo_Music(const char *dir);
int Demo_Voices(const char *dir);
int Demo_Effects(const char *dir);
// The opening movie: frames F000.png .. (320 x 240) and OPENING.wav (22050 Hz mono). 1 or 0.
enum { DEMO_MOVIE_FRAMES = 48, DEMO_MOVIE_RATE = 15 };
int Demo_MovieFrames(const char *dir, int frames);
int Demo_MovieSound(const char *dir, float seconds);
