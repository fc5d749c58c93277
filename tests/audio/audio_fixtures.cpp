/*
 * Builds audio test inputs as byte vectors and reads results back as samples. The WAV builder
 * nests a format chunk and packed samples in the general RIFF writer, and every multi-byte field
 * goes through the two little-endian append helpers. The file and folder helpers pass these images
 * to outside tools, whose output returns through the WAV reader. Rendering pulls from the mixer's
 * global state, so a test loads and starts its channel first.
 */
#include "tests/common/test_env.h"
#include "tests/audio/audio_fixtures.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>

#include <unistd.h>

#include "player/audio/mixer.h"

void PutU16(Bytes &b, uint32_t v) {
  b.push_back((uint8_t)v);
  b.push_back((uint8_t)(v >> 8));
}
void PutU32(Bytes &b, uint32_t v) {
  PutU16(b, v & 0xFFFF);
  PutU16(b, v >> 16);
}

// The result is the 16-byte core; a format with extra fields appends them to the returned bytes.
Bytes FmtChunk(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t align, uint16_t bits) {
  Bytes f;
  PutU16(f, tag);
  PutU16(f, channels);
  PutU32(f, rate);
  PutU32(f, rate * align);
  PutU16(f, align);
  PutU16(f, bits);
  return f;
}

Bytes MakeRiff(const char *form, const std::vector<std::pair<std::string, Bytes>> &chunks) {
  Bytes body(form, form + 4);
  for (auto &c : chunks) {
    body.insert(body.end(), c.first.begin(), c.first.end());
    PutU32(body, (uint32_t)c.second.size());
    body.insert(body.end(), c.second.begin(), c.second.end());
  }
  Bytes out = {'R', 'I', 'F', 'F'};
  // The size counts the form and the chunks but not these first eight bytes, so a first chunk's
  // body starts at file offset 20.
  PutU32(out, (uint32_t)body.size());
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes MakeWav(uint32_t rate, int channels, int bits, const std::vector<int> &samples) {
  Bytes data;
  for (int s : samples) {
    if (bits == 8) data.push_back((uint8_t)s);
    else PutU16(data, (uint16_t)(int16_t)s);
  }
  uint16_t align = (uint16_t)(channels * bits / 8);
  return MakeRiff("WAVE", {{"fmt ", FmtChunk(1, (uint16_t)channels, rate, align, (uint16_t)bits)}, {"data", data}});
}

// Only the pointer is stored, so resizing or destroying `b` leaves the description dangling.
StreamDesc MemDesc(const Bytes &b) {
  StreamDesc d = {};
  d.kind = STREAM_MEMORY;
  d.data = b.data();
  d.size = (uint32_t)b.size();
  return d;
}

Bytes MakeBank(const char magic[4], const std::vector<std::pair<std::string, Bytes>> &sounds, int spare) {
  size_t slots = sounds.size() + (size_t)spare;
  Bytes out(16 + slots * 40, 0);
  struct Entry {
    std::string name;
    uint32_t offset, size;
  };
  std::vector<Entry> entries;
  for (auto &s : sounds) {
    // The offset counts from the file start and is read before the data is appended. With two
    // sounds and one spare slot the first lands at 16 + 3 * 40 = 136.
    entries.push_back({s.first, (uint32_t)out.size(), (uint32_t)s.second.size()});
    out.insert(out.end(), s.second.begin(), s.second.end());
  }
  // Sorting moves only index entries; their offsets still point at data in the given order.
  std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
    return strcmp(a.name.c_str(), b.name.c_str()) < 0;
  });
  memcpy(out.data(), magic, 4);
  Bytes h;
  PutU32(h, (uint32_t)sounds.size());
  PutU32(h, 1);
  PutU32(h, 0);
  memcpy(out.data() + 4, h.data(), 12);
  for (size_t i = 0; i < entries.size(); i++) {
    uint8_t *e = out.data() + 16 + i * 40;
    // Copying at most 31 bytes keeps a terminating zero in the 32-byte name field.
    memcpy(e, entries[i].name.c_str(), std::min<size_t>(entries[i].name.size(), 31));
    Bytes v;
    PutU32(v, entries[i].offset);
    PutU32(v, entries[i].size);
    memcpy(e + 32, v.data(), 8);
  }
  return out;
}

std::string ScratchDir(const char *tag) {
  const char *tmp = getenv("TMPDIR");
  std::string templ = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/tovan_audio_" + tag + "_XXXXXX";
  // mkdtemp rewrites the X's in place, so it needs a writable, terminated copy.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back(0);
  if (!mkdtemp(buf.data())) return "";
  TestRemoveAtExit(buf.data());
  return std::string(buf.data()) + "/";
}

void WriteFile(const std::string &path, const Bytes &b) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return;
  if (!b.empty()) fwrite(b.data(), 1, b.size(), f);
  fclose(f);
}

Bytes ReadFile(const std::string &path) {
  Bytes b;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return b;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
  fclose(f);
  return b;
}

int Run(const std::string &command) { return system(command.c_str()); }

std::vector<int> Tone(uint32_t rate, double hz, double amplitude, uint32_t frames) {
  std::vector<int> s(frames);
  for (uint32_t i = 0; i < frames; i++) s[i] = (int)lrint(amplitude * sin(2 * M_PI * hz * i / rate));
  return s;
}

static uint32_t U32At(const Bytes &b, size_t o) {
  // Each byte is widened before shifting, so a top byte of 0x80 or more never reaches a sign bit.
  return (uint32_t)b[o] | (uint32_t)b[o + 1] << 8 | (uint32_t)b[o + 2] << 16 | (uint32_t)b[o + 3] << 24;
}

// `bits` stays 0 until a format chunk is seen, so data ahead of it is passed over.
std::vector<int16_t> WavSamples(const Bytes &wav, uint32_t *rate, int *channels) {
  std::vector<int16_t> out;
  if (wav.size() < 12 || memcmp(wav.data(), "RIFF", 4) != 0) return out;
  size_t o = 12;
  int bits = 0;
  while (o + 8 <= wav.size()) {
    uint32_t size = U32At(wav, o + 4);
    if (memcmp(&wav[o], "fmt ", 4) == 0 && o + 24 <= wav.size()) {
      if (channels) *channels = wav[o + 10] | wav[o + 11] << 8;
      if (rate) *rate = U32At(wav, o + 12);
      bits = wav[o + 22] | wav[o + 23] << 8;
    } else if (memcmp(&wav[o], "data", 4) == 0 && bits == 16) {
      // A declared size beyond the file is cut to the bytes present.
      size_t end = std::min(wav.size(), o + 8 + (size_t)size);
      for (size_t p = o + 8; p + 1 < end; p += 2) out.push_back((int16_t)(wav[p] | wav[p + 1] << 8));
      return out;
    }
    // Chunk bodies are padded to even length: size 5 advances 8 + 5 + 1 = 14.
    o += 8 + size + (size & 1);
  }
  return out;
}

std::vector<int16_t> Render(uint32_t frames) {
  // The nonzero fill makes samples the mixer failed to write differ from silence.
  std::vector<int16_t> out((size_t)frames * 2, 0x5A5A);
  Mix_Fill(out.data(), frames);
  return out;
}
