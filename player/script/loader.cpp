// Script loader: brings one script file into memory, checks its tables against the buffer,
// positions execution on a label or a command index, and decodes command arguments.
//
// Invariants once a script is loaded: the header, the command table (count x 16 bytes), the
// label table (count x 36 bytes, when the count is positive) and every command's argument range
// lie inside the buffer, and each command's arguments start no later than they end. The buffer
// holds one extra zero byte after the file, so a string offset anywhere inside the file reads a
// terminated string.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/archive.h"
#include "common/names.h"
#include "platform/plat.h"
#include "player/script/gamestate.h"
#include "player/script/script.h"
#include "player/script/texts.h"

// Script state; one script at a time.
static uint8_t *s_buf;            // the whole file plus a terminating zero byte
static uint32_t s_len;            // file length (without the extra byte)
static const uint8_t *s_cmd;      // selected command record
static const uint8_t *s_args;     // its argument bytes
static int s_arg_pos;
static int s_arg_len;
static int s_eyecatch;
static uint32_t s_cmd_index;      // index of the selected command
static uint32_t s_read_base;      // first read-mark slot of this script (Scr_ReadMark)

// Entry names of the eye-catch scripts; an empty entry ends the list.
static const char *const s_eyecatch_list[] = {"EYECATCH.WBI", ""};

static uint32_t rd32(const uint8_t *p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
static uint32_t hdr(int off) { return rd32(s_buf + off); }

static uint32_t cmd_table(void) { return hdr(SCR_H_CMD_TABLE); }
static uint32_t cmd_count(void) { return hdr(SCR_H_CMD_COUNT); }
static uint32_t arg_offset(uint32_t i) { return rd32(s_buf + cmd_table() + i * SCR_CMD_SIZE + 4); }
static uint32_t arg_stop(uint32_t i) {
  return i + 1 < cmd_count() ? arg_offset(i + 1) : hdr(SCR_H_ARG_END);
}

// Sizes are computed in 64 bits.
int Scr_FileFits(const uint8_t *buf, uint32_t len) {
  if (len < SCR_HEADER_SIZE) return 0;
  uint64_t table = rd32(buf + SCR_H_CMD_TABLE);
  uint64_t count = rd32(buf + SCR_H_CMD_COUNT);
  uint64_t end = rd32(buf + SCR_H_ARG_END);
  if ((int32_t)count < 0) return 0;
  if (table + count * SCR_CMD_SIZE > len) return 0;
  if (table + end > len) return 0;
  if (rd32(buf + SCR_H_STRINGS) > len) return 0;
  int32_t labels = (int32_t)rd32(buf + SCR_H_LABEL_COUNT);
  if (labels > 0 && (uint64_t)rd32(buf + SCR_H_LABELS) + (uint64_t)labels * SCR_LABEL_SIZE > len)
    return 0;
  for (uint64_t i = 0; i < count; i++) {
    uint64_t start = rd32(buf + table + i * SCR_CMD_SIZE + 4);
    uint64_t stop = i + 1 < count ? rd32(buf + table + (i + 1) * SCR_CMD_SIZE + 4) : end;
    if (start > stop || table + stop > len) return 0;
  }
  return 1;
}

// Frees the script and forgets the selected command; the program counter is left alone.
static void drop_script(void) {
  free(s_buf);
  s_buf = nullptr;
  s_len = 0;
  s_cmd = nullptr;
  s_args = nullptr;
  s_arg_pos = 0;
  s_arg_len = 0;
}

static void clear_state(void) {
  drop_script();
  g_game.pc = -1;
}

void Scr_Clear(void) { clear_state(); }
void Scr_Release(void) { clear_state(); }

static void error_box(const char *format, const char *what) {
  char text[320];  // the longest label kept (255 bytes) fits
  snprintf(text, sizeof text, format, what);
  Plat_MessageBox(text, g_txt_error_caption, PLAT_MB_ICONSTOP);
}

int Scr_Select(void) {
  if (!s_buf || g_game.pc < 0 || (uint32_t)g_game.pc >= cmd_count()) return 0;
  uint32_t i = (uint32_t)g_game.pc;
  uint32_t start = arg_offset(i);
  s_cmd = s_buf + cmd_table() + i * SCR_CMD_SIZE;
  s_args = s_buf + cmd_table() + start;
  s_arg_pos = 0;
  s_arg_len = (int)(arg_stop(i) - start);
  s_cmd_index = i;
  return 1;
}

// The read-mark slots of the scripts sorted before `entry` in the archive directory: each
// script entry takes its decoded length / 16 + 1 slots, more than its command count (the
// command table of 16-byte records lies inside the file), so the slots of two scripts never
// overlap. Only the directory and the entry headers are read, nothing is decoded, and the count
// depends on nothing but the script entries' names and sizes: the same game data converted
// again gives the same numbers.
static uint32_t read_base_of(const char *entry) {
  uint64_t base = 0;
  int n = Arc_EntryCount();
  for (int i = 0; i < n; i++) {
    const ArcRecord *r = Arc_GetRecord(i);
    if (!r) break;
    char name[ARC_NAME_SIZE + 1];
    memcpy(name, r->name, ARC_NAME_SIZE);
    name[ARC_NAME_SIZE] = 0;
    if (strcmp(name, entry) == 0) break;
    size_t len = strlen(name);
    if (len < 4 || strcmp(name + len - 4, ".WBI") != 0) continue;
    ArcEntryHeader h;
    if (Arc_GetEntryHeader(i, &h)) base += h.decoded_len / SCR_CMD_SIZE + 1;
  }
  return (uint32_t)(base % (READ_FLAG_COUNT - 1));
}

int32_t Scr_ReadMark(void) {
  uint64_t slot = ((uint64_t)s_read_base + s_cmd_index) % (READ_FLAG_COUNT - 1);
  return (int32_t)(slot + 1);
}

// The label's command index, or -1 with no such label.
static int find_label(const char *label, int32_t *index) {
  int32_t count = (int32_t)hdr(SCR_H_LABEL_COUNT);
  size_t want = strlen(label);
  const uint8_t *rec = s_buf + hdr(SCR_H_LABELS);
  for (int32_t i = 0; i < count; i++, rec += SCR_LABEL_SIZE) {
    const char *name = (const char *)rec;
    size_t have = strnlen(name, SCR_LABEL_NAME);
    if (have == want && memcmp(name, label, want) == 0) {
      *index = (int32_t)rd32(rec + SCR_LABEL_NAME);
      return 1;
    }
  }
  return 0;
}

int Scr_Load(const char *name_in, const char *label_in) {
  // Both may point into the buffer about to be freed (a string argument): copy them first.
  // Only the bytes kept are read: a name that fills a 32-byte field has no terminator in it.
  char name[SCR_NAME_MAX + 1], label_buf[256];
  size_t n = name_in ? strnlen(name_in, SCR_NAME_MAX) : 0;
  memcpy(name, name_in ? name_in : "", n);
  name[n] = 0;
  const char *label = nullptr;
  if (label_in) {
    size_t m = strnlen(label_in, sizeof label_buf - 1);
    memcpy(label_buf, label_in, m);
    label_buf[m] = 0;
    label = label_buf;
  }
  char entry[64];
  snprintf(entry, sizeof entry, "%s.WBI", name);
  Name_Upper(entry);
  s_eyecatch = 0;
  for (int i = 0; s_eyecatch_list[i][0]; i++)
    if (strcmp(entry, s_eyecatch_list[i]) == 0) s_eyecatch = 1;

  drop_script();
  uint32_t len = 0;
  uint8_t *data = strlen(entry) < ARC_NAME_SIZE ? Arc_Load(entry, &len) : nullptr;
  if (data && !Scr_FileFits(data, len)) {
    free(data);
    data = nullptr;
  }
  uint8_t *buf = data ? (uint8_t *)realloc(data, (size_t)len + 1) : nullptr;
  if (!buf) {
    free(data);
    error_box("Can't open %s", entry);
    clear_state();
    return 0;
  }
  buf[len] = 0;
  s_buf = buf;
  s_len = len;
  s_read_base = read_base_of(entry);

  // The name is kept as the caller wrote it (cut to the field).
  memset(g_game.script_name, 0, sizeof g_game.script_name);
  memcpy(g_game.script_name, name, strlen(name));

  if (!label || !label[0]) return Scr_Select();
  int32_t index = -1;
  if (!find_label(label, &index)) {
    error_box("Can't find label %s", label);
    clear_state();
    return 0;
  }
  g_game.pc = index;
  return Scr_Select();
}

int Scr_IsEyeCatch(void) { return s_eyecatch; }
int Scr_IsLoaded(void) { return s_buf != nullptr; }
int Scr_CommandCount(void) { return s_buf ? (int)cmd_count() : 0; }
int Scr_Opcode(void) { return s_cmd ? (int)rd32(s_cmd) : -1; }
int Scr_ArgCount(void) { return s_cmd ? (int16_t)(s_cmd[8] | s_cmd[9] << 8) : 0; }
int Scr_ArgPos(void) { return s_arg_pos; }
int Scr_ArgLen(void) { return s_arg_len; }

// ---- Arguments -----------------------------------------------------------------------------

int Scr_DecodeArg(const uint8_t *bytes, int len, int *pos, int32_t *number) {
  *number = 0;
  int p = *pos;
  if (p < 0 || p >= len) return SCR_INVALID;
  int tag = bytes[p++];
  if (tag == 0x30 || tag == 0x31) {
    *pos = p;
    *number = tag & 1;
    return SCR_ACT;
  }
  if (tag == 0x17) {
    // The command index sits in a 4-byte slot aligned to 4 within the argument bytes.
    int slot = (p + 3) & ~3;
    if (slot + 2 > len) {
      *pos = slot;
      return SCR_INVALID;
    }
    *number = bytes[slot] | bytes[slot + 1] << 8;
    *pos = slot + 4;
    return SCR_INDEX;
  }
  int kind = tag >> 4, low = tag & 15;
  *pos = p;
  if ((kind != SCR_DCT && kind != SCR_STR && kind != SCR_VAL && kind != SCR_IVAL) || (low & 3) == 3)
    return SCR_INVALID;
  int sign = low & 8;
  int size = low & 7;
  if (!sign && size < 4) {  // 0, 1 and -1 need no bytes
    *number = size == 0 ? 0 : size == 1 ? 1 : -1;
    return kind;
  }
  int n = (size & 3) == 0 ? 1 : (size & 3) == 1 ? 2 : kind == SCR_DCT ? 3 : 4;
  if (p + n > len) {
    *number = sign ? -1 : 0;
    return SCR_INVALID;
  }
  uint32_t v = 0;
  for (int i = 0; i < n; i++) v |= (uint32_t)bytes[p + i] << (8 * i);
  if (sign && n < 4) v |= ~0u << (8 * n);
  *number = (int32_t)v;
  *pos = p + n;
  return kind;
}

int Scr_ReadArg(int32_t *number) {
  if (!s_args) {
    *number = 0;
    return SCR_INVALID;
  }
  return Scr_DecodeArg(s_args, s_arg_len, &s_arg_pos, number);
}

const char *Scr_String(int32_t number) {
  if (!s_buf) return "";
  uint64_t at = (uint64_t)hdr(SCR_H_STRINGS) + (uint32_t)number;
  if (number < 0 || at >= s_len) return "";
  return (const char *)s_buf + at;
}

int32_t Scr_ReadValue(int *kind) {
  int32_t number;
  int k = Scr_ReadArg(&number);
  if (kind) *kind = k;
  return Scr_Value(k, number);
}

int Scr_ReadString(const char **text) {
  int32_t number;
  if (Scr_ReadArg(&number) != SCR_STR) {
    *text = "";
    return 0;
  }
  *text = Scr_String(number);
  return 1;
}
