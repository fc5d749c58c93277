// Fixtures of the tests that run the converter program: desktop archives made by the packer
// from pictures and scripts built in code, files read back whole, entries of the made
// tovan.dat loaded by the player's archive reader, and the bit rate of an MP3's first frame.
#pragma once
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/archive.h"
#include "tools/wbpack/wbpack.h"

namespace conv_fixture {

inline std::string ReadAll(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

inline bool Exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// One entry of a desktop archive.
struct Packed {
  std::string name;
  std::vector<uint8_t> bytes;
};

// A packed 24-bit picture of a fixed pattern, with a fully opaque alpha plane if asked.
inline Packed Picture(const std::string &name, int w, int h, bool alpha = false) {
  std::vector<uint8_t> px((size_t)w * h * 3), a((size_t)w * h, 255);
  for (size_t i = 0; i < px.size(); i++) px[i] = (uint8_t)(i * 37);
  WbpkPicture pic = {w, h, 24, px.data(), nullptr, 0, alpha ? a.data() : nullptr};
  WbpkBuf buf = {};
  EXPECT_EQ(Wbpk_PackPicture(&pic, WBPK_SMALLEST, &buf), 1);
  Packed p{name, std::vector<uint8_t>(buf.data, buf.data + buf.len)};
  Wbpk_BufFree(&buf);
  return p;
}

inline Packed Script(const std::string &name, const std::string &text) {
  WbpkBuf buf = {};
  EXPECT_EQ(
      Wbpk_PackScript((const uint8_t *)text.data(), (uint32_t)text.size(), WBPK_SMALLEST, &buf), 1);
  Packed p{name, std::vector<uint8_t>(buf.data, buf.data + buf.len)};
  Wbpk_BufFree(&buf);
  return p;
}

inline void WriteArchive(const std::string &path, const std::vector<Packed> &entries) {
  std::vector<WbpkEntry> e(entries.size());
  for (size_t i = 0; i < entries.size(); i++) {
    snprintf(e[i].name, sizeof e[i].name, "%s", entries[i].name.c_str());
    e[i].data = (uint8_t *)entries[i].bytes.data();
    e[i].len = (uint32_t)entries[i].bytes.size();
  }
  ASSERT_EQ(Wbpk_WriteArchive(path.c_str(), e.data(), (int)e.size()), 1);
}

// An entry of the open tovan.dat, decoded; empty when it is missing.
inline std::vector<uint8_t> Load(const char *name) {
  uint32_t len = 0;
  uint8_t *p = Arc_Load(name, &len);
  std::vector<uint8_t> v;
  if (p) v.assign(p, p + len);
  free(p);
  return v;
}

// The bit rate (kbps) in the first MPEG-2 layer III frame header of the file, 0 when none.
inline int FirstFrameKbps(const std::string &mp3) {
  static const int kRates[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
  for (size_t i = 0; i + 3 < mp3.size(); i++) {
    uint8_t b1 = (uint8_t)mp3[i + 1];
    // sync, MPEG-2 (version bits 10), layer III (01)
    if ((uint8_t)mp3[i] == 0xFF && (b1 & 0xFE) == 0xF2) return kRates[(uint8_t)mp3[i + 2] >> 4];
  }
  return 0;
}

}  // namespace conv_fixture
