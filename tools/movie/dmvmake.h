// The movie maker's core, shared by tovan-movie and the tests: frames (RGB pictures) and a
// sound into a movie file of the layout in player/movie/movie.h. Frames are compressed by
// libjpeg as baseline JPEG with 4:2:0 sampling and the standard Huffman tables, which is the
// form the player's frame decoder reads. The tables are never optimized per frame: the player
// decodes every frame of a movie with the tables of its first frame.
#pragma once
#include <cstddef>
#include <cstdint>

// A growing byte buffer (malloc'd; DmvBuf_Free releases it).
struct DmvBuf {
  uint8_t *data;
  size_t len, cap;
};
int DmvBuf_Append(DmvBuf *b, const void *data, size_t len);  // 1 on success
void DmvBuf_Free(DmvBuf *b);

// An RGB picture, 3 bytes a pixel, rows from the top.
struct DmvPicture {
  const uint8_t *rgb;
  int w, h;
};

// Compresses one picture at quality 1..100 and appends it to out. Without tables the frame
// carries no quantization or Huffman tables (it relies on an earlier frame's). 1 on success.
int Dmv_EncodeFrame(const DmvPicture *pic, int quality, int with_tables, DmvBuf *out);

struct DmvOptions {
  int type;            // DMV_FULL, DMV_HALF or DMV_MASKED
  int32_t frame_rate;  // the header's value: below 1000 frames per second, else thousandths
  int quality;         // 1..100
  int threshold;       // DMV_MASKED: a block changed when a component differs by more than this
  int tables_once;     // the tables go into the first frame only
};

// The change mask of cur against prev (both 320 x 240): bit k set when block k (16 x 16,
// k = 20 x block row + block column) differs by more than threshold in a component. Without
// prev every block is set. The 20 bits past block 299 stay clear.
void Dmv_ChangeMask(const DmvPicture *prev, const DmvPicture *cur, int threshold, uint8_t *mask);

// "wav", "mp3", or null when the bytes are neither a RIFF WAVE file nor an MP3 stream.
const char *Dmv_SoundKind(const uint8_t *data, size_t size);

// Builds a movie of count frames into out. Frames are 320 x 240; a DMV_HALF movie takes
// 320 x 120 frames as they are and halves 320 x 240 ones (each row the mean of two). sound may
// be null. On failure writes a reason into err and returns 0.
int Dmv_Make(const DmvOptions *o, const DmvPicture *frames, int count, const uint8_t *sound,
             uint32_t sound_size, DmvBuf *out, char *err, size_t err_cap);

// Parses a frame rate as the header keeps it: "15" is 15 frames per second, "29.97" is 29970
// thousandths; a whole number of 1000 or more is taken as thousandths already. 0 when the text
// is no rate (below 1 frame per second, or not a number).
int32_t Dmv_ParseRate(const char *text);

// Reads a PNG file as 8-bit RGB (transparent pixels over black) into a malloc'd buffer.
int Dmv_ReadPng(const char *path, uint8_t **rgb, int *w, int *h);
