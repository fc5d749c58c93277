// Fixtures shared by the audio tests: WAV images built in memory, a bank writer, a scratch
// folder, and running the outside tools (sox, lame, mpg123).
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "player/audio/stream.h"

typedef std::vector<uint8_t> Bytes;

// A PCM WAV: samples are interleaved, 8-bit ones given as 0..255.
Bytes MakeWav(uint32_t rate, int channels, int bits, const std::vector<int> &samples);
// A RIFF file from raw chunks (id, body), after "RIFF", size and form.
Bytes MakeRiff(const char *form, const std::vector<std::pair<std::string, Bytes>> &chunks);
Bytes FmtChunk(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t align, uint16_t bits);
void PutU16(Bytes &b, uint32_t v);
void PutU32(Bytes &b, uint32_t v);

// A memory description of bytes that the caller keeps alive while the channel plays.
StreamDesc MemDesc(const Bytes &b);

// Bank file: entries (name, data) stored in the given order, index sorted by name, plus
// `spare` zero index slots.
Bytes MakeBank(const char magic[4], const std::vector<std::pair<std::string, Bytes>> &sounds, int spare = 0);

// A fresh folder under the system temporary folder, ending with '/'.
std::string ScratchDir(const char *tag);
void WriteFile(const std::string &path, const Bytes &b);
Bytes ReadFile(const std::string &path);
int Run(const std::string &command);  // system() exit status
// A sine tone as 16-bit samples (mono).
std::vector<int> Tone(uint32_t rate, double hz, double amplitude, uint32_t frames);
// 16-bit samples of a WAV file's data chunk (any channel count, interleaved); empty if not PCM.
std::vector<int16_t> WavSamples(const Bytes &wav, uint32_t *rate = nullptr, int *channels = nullptr);
// Renders `frames` output frames through Mix_Fill into a vector of interleaved samples.
std::vector<int16_t> Render(uint32_t frames);
