// The archive's compressed stream: the compressor's exact bytes, and the decoder against a
// plain ring decoder written from the stream rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "common/archive.h"

typedef std::vector<uint8_t> Bytes;

static uint8_t RotLeft(uint8_t b, size_t k) {
  unsigned s = k & 7;
  return (uint8_t)((b << s) | (b >> ((8 - s) & 7)));
}

// The stream rules done the slow way: a real 4096-byte ring, one byte at a time.
static bool RingDecode(const Bytes &in, size_t out_len, Bytes *out) {
  uint8_t ring[4096] = {0};
  unsigned r = 4078;
  size_t k = 0;
  auto next = [&](uint8_t *b) {
    if (k >= in.size()) return false;
    unsigned s = k & 7;
    *b = (uint8_t)((in[k] >> s) | (in[k] << ((8 - s) & 7)));
    k++;
    return true;
  };
  auto put = [&](uint8_t c) {
    out->push_back(c);
    ring[r] = c;
    r = (r + 1) & 4095;
  };
  out->clear();
  while (out->size() < out_len) {
    uint8_t flags;
    if (!next(&flags)) return false;
    for (int bit = 0; bit < 8 && out->size() < out_len; bit++) {
      uint8_t c, b0, b1;
      if (flags >> bit & 1) {
        if (!next(&c)) return false;
        put(c);
        continue;
      }
      if (!next(&b0) || !next(&b1)) return false;
      unsigned p = b0 | ((b1 & 0xF0) << 4), len = (b1 & 15) + 3;
      if (out->size() + len > out_len) return false;
      for (unsigned j = 0; j < len; j++) put(ring[(p + j) & 4095]);
    }
  }
  return true;
}

// Builds a stream from items: a value 0..255 is a literal, Match(pos, len) a match.
struct Item {
  int literal;  // -1 for a match
  unsigned pos, len;
};
static Item Lit(uint8_t c) { return Item{c, 0, 0}; }
static Item Match(unsigned pos, unsigned len) { return Item{-1, pos, len}; }
static Bytes BuildStream(const std::vector<Item> &items) {
  Bytes plain;
  for (size_t i = 0; i < items.size(); i += 8) {
    size_t flag_at = plain.size();
    plain.push_back(0);
    for (size_t j = i; j < items.size() && j < i + 8; j++) {
      const Item &it = items[j];
      if (it.literal >= 0) {
        plain[flag_at] |= (uint8_t)(1 << (j - i));
        plain.push_back((uint8_t)it.literal);
      } else {
        plain.push_back((uint8_t)(it.pos & 0xFF));
        plain.push_back((uint8_t)(((it.pos >> 4) & 0xF0) | (it.len - 3)));
      }
    }
  }
  for (size_t k = 0; k < plain.size(); k++) plain[k] = RotLeft(plain[k], k);
  return plain;
}

// Items written at known output positions: matches are given by distance back.
struct ItemWriter {
  std::vector<Item> items;
  size_t o = 0;  // output length so far
  void Literals(size_t n, std::mt19937 &rng) {
    for (size_t i = 0; i < n; i++, o++) items.push_back(Lit((uint8_t)rng()));
  }
  void MatchAt(unsigned dist, unsigned len) {
    items.push_back(Match((unsigned)((4078 + o - dist) & 4095), len));
    o += len;
  }
};

static Bytes Compress(const Bytes &in) {
  uint8_t *out = nullptr;
  int32_t n = Lzss_Compress(in.data(), (int32_t)in.size(), &out);
  Bytes r(out, out + (n > 0 ? n : 0));
  free(out);
  return r;
}

// Arc_Decode, checked against the plain path (the one without the SSSE3 copy): the same
// outcome and, on success, the same bytes.
static bool Decode(const Bytes &in, size_t out_len, Bytes *out) {
  out->assign(out_len + 1, 0xEE);  // one guard byte past the end
  int ok = Arc_Decode(in.data(), (uint32_t)in.size(), out->data(), (uint32_t)out_len);
  EXPECT_EQ((*out)[out_len], 0xEE) << "wrote past the decoded length";
  Bytes plain(out_len + 1, 0xEE);
  int plain_ok = Arc_DecodePlain(in.data(), (uint32_t)in.size(), plain.data(), (uint32_t)out_len);
  EXPECT_EQ(plain[out_len], 0xEE) << "plain path wrote past the decoded length";
  EXPECT_EQ(plain_ok, ok) << "plain path disagrees on the outcome";
  out->resize(out_len);
  plain.resize(out_len);
  if (ok && plain_ok) {
    EXPECT_EQ(plain, *out) << "plain path decoded other bytes";
  }
  return ok != 0;
}

static Bytes Str(const std::string &s) { return Bytes(s.begin(), s.end()); }

TEST(Lzss, CompressorGivesExactBytes) {
  // Worked by hand from the coder's rules: the tree, the tie rules, the ring start and the
  // rotation of every stream byte by its position.
  struct Case {
    const char *name;
    Bytes in, out;
  } cases[] = {
      {"one byte", Str("a"), {0x01, 0xC2}},
      // literal 'a', then a run match at ring 4078 of length 3
      {"run", Str("aaaa"), {0x01, 0xC2, 0xBB, 0x87}},
      // all zeros: one match into the zero area at 4060
      {"zeros", Bytes(5, 0), {0x00, 0xB9, 0xCB}},
      // three literals and a match of 6 overlapping its own output
      {"repeat", Str("abcabcabc"), {0x07, 0xC2, 0x89, 0x1B, 0xEE, 0x7E}},
      // nine literals: the second group's flag sits at stream position 9 (rotated by 1)
      {"two groups", Str("abcdefghi"),
       {0xFF, 0xC2, 0x89, 0x1B, 0x46, 0xAC, 0x99, 0xB3, 0x68, 0x02, 0xA5}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Compress(c.in), c.out) << c.name;
    Bytes back;
    EXPECT_TRUE(Decode(c.out, c.in.size(), &back)) << c.name;
    EXPECT_EQ(back, c.in) << c.name;
  }
}

TEST(Lzss, CompressRefusesEmptyInput) {
  uint8_t *out = (uint8_t *)1;
  uint8_t byte = 7;
  EXPECT_EQ(Lzss_Compress(&byte, 0, &out), 0);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(Lzss_Compress(&byte, -5, &out), 0);
}

// Varied data for round trips.
static Bytes Pattern(const std::string &kind, size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  if (kind == "random") {
    for (auto &x : b) x = (uint8_t)rng();
  } else if (kind == "runs") {
    for (size_t i = 0; i < n;) {
      uint8_t c = (uint8_t)rng();
      size_t run = 1 + rng() % 40;
      for (size_t j = 0; j < run && i < n; j++) b[i++] = c;
    }
  } else if (kind == "text") {
    static const char *words[] = {"\x82\xA0\x82\xA2", "the ", "sprite ", "\x81\x41", "\r\n",
                                  "BOOT.WBI ", "message ", "\x93\xFA\x96\x7B"};
    std::string s;
    while (s.size() < n) s += words[rng() % 8];
    b.assign(s.begin(), s.begin() + n);
  } else {  // "mixed": zeros, random stretches and repeats of far-back data
    for (size_t i = 0; i < n; i++) {
      size_t block = (i / 3000) % 4;
      if (block == 0) b[i] = 0;
      else if (block == 1) b[i] = (uint8_t)rng();
      else if (block == 2 && i >= 4000) b[i] = b[i - 4000 + (rng() % 3 == 0)];
      else b[i] = (uint8_t)(i * 7);
    }
  }
  return b;
}

TEST(Lzss, RoundTripsVariedData) {
  const size_t sizes[] = {1, 2, 3, 17, 18, 19, 4077, 4096, 4097, 9000, 70001};
  const char *kinds[] = {"random", "runs", "text", "mixed"};
  for (const char *kind : kinds) {
    for (size_t n : sizes) {
      Bytes in = Pattern(kind, n, (uint32_t)n);
      Bytes packed = Compress(in);
      ASSERT_FALSE(packed.empty());
      EXPECT_LE(packed.size(), n + n / 8 + 1) << kind << " " << n;
      Bytes fast, slow;
      EXPECT_TRUE(Decode(packed, n, &fast)) << kind << " " << n;
      EXPECT_EQ(fast, in) << kind << " " << n;
      EXPECT_TRUE(RingDecode(packed, n, &slow));
      EXPECT_EQ(slow, in) << kind << " " << n;
    }
  }
}

TEST(Lzss, RoundTripsMegabytes) {
  Bytes in = Pattern("mixed", 2500000, 5);
  Bytes text = Pattern("text", 500000, 6);
  in.insert(in.end(), text.begin(), text.end());
  Bytes packed = Compress(in);
  EXPECT_LT(packed.size(), in.size());
  Bytes out;
  ASSERT_TRUE(Decode(packed, in.size(), &out));
  EXPECT_TRUE(out == in);
}

TEST(Lzss, DecoderMatchesRingDecoderOnArbitraryStreams) {
  // Random streams reach every ring position, overlaps, the zero area and distance 4096;
  // both decoders must agree on success and on every byte.
  std::mt19937 rng(1234);
  for (int round = 0; round < 300; round++) {
    Bytes in(rng() % 6000);
    for (auto &x : in) x = (uint8_t)rng();
    size_t out_len = rng() % 30000;
    Bytes fast, slow;
    bool ok_fast = Decode(in, out_len, &fast);
    bool ok_slow = RingDecode(in, out_len, &slow);
    ASSERT_EQ(ok_fast, ok_slow) << "round " << round;
    if (ok_slow) {
      ASSERT_EQ(fast, slow) << "round " << round;
    }
  }
}

TEST(Lzss, HandBuiltStreams) {
  std::vector<Item> far;  // 4100 literals, then a match at the current write position
  for (int i = 0; i < 4100; i++) far.push_back(Lit((uint8_t)(i * 13 + (i >> 8))));
  far.push_back(Match((4078 + 4100) & 4095, 18));  // distance 4096: the oldest ring byte
  struct Case {
    const char *name;
    std::vector<Item> items;
    size_t out_len;
    bool ok;
  } cases[] = {
      {"zero area", {Match(4060, 18), Lit('x'), Match(0, 5)}, 24, true},
      {"unwritten ring end reads zero", {Match(4090, 10)}, 10, true},
      {"overlapping run", {Lit('q'), Match(4078, 18), Match(4078, 18)}, 37, true},
      {"last match past the end", {Lit('a'), Match(4078, 18)}, 10, false},
      {"last match ends exactly", {Lit('a'), Match(4078, 9)}, 10, true},
      {"stream ends early", {Lit('a'), Lit('b')}, 3, false},
      {"far match", far, 4118, true},
  };
  for (const Case &c : cases) {
    Bytes stream = BuildStream(c.items);
    Bytes fast, slow;
    EXPECT_EQ(Decode(stream, c.out_len, &fast), c.ok) << c.name;
    EXPECT_EQ(RingDecode(stream, c.out_len, &slow), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(fast, slow) << c.name;
    }
  }
  Bytes zeros;
  ASSERT_TRUE(Decode(BuildStream({Match(4060, 18)}), 18, &zeros));
  EXPECT_EQ(zeros, Bytes(18, 0));
}

TEST(Lzss, ShortDistancesRepeatTheirPattern) {
  // Every distance that overlaps a match (1..17, the runs and repeated patterns) and some
  // beyond, at every length, twice in a row (the second reads what the first produced), with
  // literals around them so they fall both where the decoder copies in large pieces and where
  // it checks every byte (the last items before the end).
  std::mt19937 rng(99);
  for (unsigned d = 1; d <= 40; d++) {
    for (unsigned len = 3; len <= 18; len++) {
      std::vector<Item> items;
      size_t o = 0;
      for (int i = 0; i < 200; i++, o++) items.push_back(Lit((uint8_t)rng()));
      for (int twice = 0; twice < 2; twice++, o += len)
        items.push_back(Match((unsigned)((4078 + o - d) & 4095), len));
      for (int i = 0; i < 3; i++, o++) items.push_back(Lit((uint8_t)rng()));
      items.push_back(Match((unsigned)((4078 + o - d) & 4095), len));
      o += len;
      Bytes stream = BuildStream(items);
      Bytes fast, slow;
      ASSERT_TRUE(RingDecode(stream, o, &slow));
      ASSERT_TRUE(Decode(stream, o, &fast)) << "distance " << d << " length " << len;
      ASSERT_EQ(fast, slow) << "distance " << d << " length " << len;
      // The same items followed by enough literals that every match is in a large-copy group
      // and the output is longer than a ring (short outputs take the plain path only).
      for (int i = 0; i < 4200; i++) items.push_back(Lit((uint8_t)rng()));
      stream = BuildStream(items);
      ASSERT_TRUE(RingDecode(stream, o + 4200, &slow));
      ASSERT_TRUE(Decode(stream, o + 4200, &fast)) << "distance " << d << " length " << len;
      ASSERT_EQ(fast, slow) << "distance " << d << " length " << len;
    }
  }
}

TEST(Lzss, WholeGroupsOfMatchesPastTheFirstRing) {
  // Once a ring's length of output is there, groups of eight matches: every distance to 40 and
  // some far ones at every length, neighbours differing in both, then random distances to 4096
  // and lengths; the literals before fill whole groups so the matches start a group.
  std::mt19937 rng(7);
  const unsigned dists[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,  12,   13,   14,   15,
                            16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26,  27,   28,   29,   30,
                            31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 100, 1000, 4095, 4096};
  for (int random = 0; random < 2; random++) {
    std::vector<Item> items;
    size_t o = 0;
    for (; o < 4104; o++) items.push_back(Lit((uint8_t)(rng() % 3)));  // few values: runs
    const size_t nd = sizeof(dists) / sizeof(dists[0]);
    for (size_t i = 0; i < nd * 16; i++) {
      unsigned d = random ? 1 + (unsigned)(rng() % 4096) : dists[(i * 7) % nd];
      unsigned len = random ? 3 + (unsigned)(rng() % 16) : 3 + (unsigned)((i / nd + i) % 16);
      items.push_back(Match((unsigned)((4078 + o - d) & 4095), len));
      o += len;
    }
    for (int i = 0; i < 300; i++, o++) items.push_back(Lit((uint8_t)rng()));
    Bytes stream = BuildStream(items), fast, slow;
    ASSERT_TRUE(RingDecode(stream, o, &slow));
    ASSERT_TRUE(Decode(stream, o, &fast)) << "random " << random;
    ASSERT_EQ(fast, slow) << "random " << random;
  }
}

TEST(Lzss, RunsOfMatchesAtOneDistance) {
  // Past the first ring's length, runs of matches that go on at one distance (a row of one
  // colour, a repeated pixel pair): whole groups of eight that continue the run from the group
  // before, runs that change their distance inside a group or at a group's start, runs broken
  // by a literal or a far match, and short and long lengths mixed, for every distance around
  // the run copy's limits. The patterns before each run are random, so a wrong turn of the
  // pattern shows.
  std::mt19937 rng(11);
  for (unsigned d = 1; d <= 20; d++) {
    ItemWriter w;
    std::vector<Item> &items = w.items;
    size_t &o = w.o;
    w.Literals(4112, rng);
    auto match = [&](unsigned dist, unsigned len) { w.MatchAt(dist, len); };
    for (int round = 0; round < 6; round++) {
      // Whole groups: three of eight matches of 18, then mixed lengths.
      for (int i = 0; i < 24; i++) match(d, 18);
      for (int i = 0; i < 16; i++) match(d, 3 + (unsigned)(rng() % 16));
      // The distance changes inside a group and at the next group's start.
      for (int i = 0; i < 5; i++) match(d, 18);
      unsigned other = 1 + (d * 5 + (unsigned)round) % 16;
      for (int i = 0; i < 11; i++) match(other, 3 + (unsigned)(rng() % 16));
      for (int i = 0; i < 8; i++) match(d, 18);
      // A literal and a far match break the run; the next group starts a new one.
      for (int i = 0; i < 7; i++) match(d, 18);
      items.push_back(Lit((uint8_t)rng()));
      o++;
      for (int i = 0; i < 7; i++) match(d, 7);
      match(300 + (unsigned)round, 18);
      for (int i = 0; i < 8; i++) match(d, 18);
      // Random bytes so that the next run starts from a pattern of its own.
      for (int i = 0; i < 8 * (1 + round); i++, o++) items.push_back(Lit((uint8_t)rng()));
    }
    for (int i = 0; i < 300; i++, o++) items.push_back(Lit((uint8_t)rng()));
    Bytes stream = BuildStream(items), fast, slow;
    ASSERT_TRUE(RingDecode(stream, o, &slow));
    ASSERT_TRUE(Decode(stream, o, &fast)) << "distance " << d;
    ASSERT_EQ(fast, slow) << "distance " << d;
  }
}

TEST(Lzss, RunsAreWrittenBeforeAnythingReadsThem) {
  // Whole groups of matches at one short distance make one run, written only when something
  // else comes: here a match at a longer distance that copies the run's own last bytes, a
  // literal, or the end of the output (with the run's last bytes in the last, checked group,
  // and once with the decoded length cut inside the run's last match).
  std::mt19937 rng(23);
  const unsigned dists[] = {1, 2, 3, 5, 8, 13, 16};
  const int follows[] = {17, 18, 25, 40, 0, -1};  // distance of the match after; 0 literal; -1 end
  for (unsigned d : dists) {
    for (int follow : follows) {
      ItemWriter w;
      w.Literals(4112, rng);
      for (int i = 0; i < 20 + (int)(rng() % 12); i++) w.MatchAt(d, 18);
      if (follow > 0) {
        w.MatchAt((unsigned)follow, 18);
        for (int i = 0; i < 9; i++) w.MatchAt(d, 18);
      } else if (follow == 0) {
        w.Literals(1, rng);
      }
      if (follow >= 0) w.Literals(300, rng);
      const size_t o = w.o;
      Bytes stream = BuildStream(w.items), fast, slow;
      ASSERT_TRUE(RingDecode(stream, o, &slow));
      ASSERT_TRUE(Decode(stream, o, &fast)) << "distance " << d << " then " << follow;
      ASSERT_EQ(fast, slow) << "distance " << d << " then " << follow;
      if (follow == -1) {
        EXPECT_FALSE(Decode(stream, o + 5, &fast)) << "stream ends before the decoded length";
        EXPECT_FALSE(Decode(stream, o - 5, &fast)) << "last match runs past the decoded length";
      }
    }
  }
}

TEST(Lzss, DecodeStopsAtTheDecodedLength) {
  Bytes in = Pattern("text", 5000, 3);
  Bytes packed = Compress(in);
  Bytes out;
  // Extra input after the stream is ignored.
  Bytes longer = packed;
  longer.insert(longer.end(), 100, 0xA5);
  EXPECT_TRUE(Decode(longer, in.size(), &out));
  EXPECT_EQ(out, in);
  // A shorter decoded length gives the prefix when it ends between items, and fails when a
  // match would run past it; both decoders agree on which.
  int prefixes = 0;
  for (size_t len = 1000; len < 1040; len++) {
    Bytes slow;
    bool ok = Decode(packed, len, &out);
    EXPECT_EQ(ok, RingDecode(packed, len, &slow)) << len;
    if (ok) {
      EXPECT_EQ(out, Bytes(in.begin(), in.begin() + len)) << len;
      prefixes++;
    }
  }
  EXPECT_GT(prefixes, 0);
  // Every stream cut short fails: the last byte of a stream is always part of an item.
  for (size_t cut : {size_t(1), size_t(2), size_t(17), packed.size() / 2, packed.size() - 1}) {
    Bytes shorter(packed.begin(), packed.end() - cut);
    EXPECT_FALSE(Decode(shorter, in.size(), &out)) << "cut " << cut;
  }
  // Nothing to produce: success without reading anything.
  EXPECT_EQ(Arc_Decode(nullptr, 0, nullptr, 0), 1);
  uint8_t one;
  EXPECT_EQ(Arc_Decode(nullptr, 0, &one, 1), 0);
}
