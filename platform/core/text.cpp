// Code-page conversion between the system's Shift-JIS (CP932) text and the host's UTF-8,
// UTF-16 and UTF-32, through iconv. One descriptor per direction is opened on first use and
// kept; a lock per direction lets any thread convert.
#include <errno.h>
#include <iconv.h>
#include <string.h>

#include <mutex>

#include "platform/plat.h"

enum { CV_SJIS_UTF8, CV_UTF8_SJIS, CV_SJIS_UTF16, CV_UTF16_SJIS, CV_SJIS_UTF32, CV_COUNT };

struct PlatConverter {
  const char *to;
  const char *from;
  std::mutex lock;
  iconv_t cd;
  int opened;  // 1 open, -1 failed to open, 0 not tried
};

static PlatConverter g_converters[CV_COUNT] = {
    {"UTF-8", "CP932", {}, (iconv_t)-1, 0},     {"CP932", "UTF-8", {}, (iconv_t)-1, 0},
    {"UTF-16LE", "CP932", {}, (iconv_t)-1, 0},  {"CP932", "UTF-16LE", {}, (iconv_t)-1, 0},
    {"UTF-32LE", "CP932", {}, (iconv_t)-1, 0},
};

// Converts in_len bytes into out (out_cap bytes). Returns the bytes written or -1 when the
// input holds something unconvertible or the result does not fit.
static long Plat_Convert(int which, const char *in, size_t in_len, char *out, size_t out_cap) {
  PlatConverter *c = &g_converters[which];
  std::lock_guard<std::mutex> hold(c->lock);
  if (c->opened == 0) {
    c->cd = iconv_open(c->to, c->from);
    c->opened = c->cd == (iconv_t)-1 ? -1 : 1;
  }
  if (c->opened < 0) return -1;
  iconv(c->cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial shift state
  char *src = (char *)in;
  size_t src_left = in_len;
  char *dst = out;
  size_t dst_left = out_cap;
  if (iconv(c->cd, &src, &src_left, &dst, &dst_left) == (size_t)-1) return -1;
  if (iconv(c->cd, nullptr, nullptr, &dst, &dst_left) == (size_t)-1) return -1;
  return (long)(out_cap - dst_left);
}

// Shared shape of the string conversions: unit = size of one output unit; the terminator takes
// one unit of cap.
static int Plat_ConvertString(int which, const char *in, size_t in_len, void *out, size_t cap,
                              size_t unit) {
  if (cap == 0) return -1;
  memset(out, 0, unit);
  long n = Plat_Convert(which, in, in_len, (char *)out, (cap - 1) * unit);
  if (n < 0 || n % (long)unit != 0) {
    memset(out, 0, unit);
    return -1;
  }
  memset((char *)out + n, 0, unit);
  return (int)(n / (long)unit);
}

static size_t Plat_WideLen(const uint16_t *s) {
  size_t n = 0;
  while (s[n]) n++;
  return n;
}

int Plat_SjisToUtf8(const char *sjis, char *out, size_t cap) {
  return Plat_ConvertString(CV_SJIS_UTF8, sjis, strlen(sjis), out, cap, 1);
}

int Plat_Utf8ToSjis(const char *utf8, char *out, size_t cap) {
  return Plat_ConvertString(CV_UTF8_SJIS, utf8, strlen(utf8), out, cap, 1);
}

int Plat_SjisToUtf16(const char *sjis, uint16_t *out, size_t cap) {
  return Plat_ConvertString(CV_SJIS_UTF16, sjis, strlen(sjis), out, cap, 2);
}

int Plat_Utf16ToSjis(const uint16_t *wide, char *out, size_t cap) {
  return Plat_ConvertString(CV_UTF16_SJIS, (const char *)wide, Plat_WideLen(wide) * 2, out, cap,
                            1);
}

uint32_t Plat_SjisCharToUnicode(const uint8_t *bytes, int len) {
  if (!bytes || len < 1 || len > 2) return 0;
  uint32_t cp[2] = {0, 0};
  long n = Plat_Convert(CV_SJIS_UTF32, (const char *)bytes, (size_t)len, (char *)cp, sizeof cp);
  if (n != 4) return 0;  // not exactly one character
  return cp[0];
}
