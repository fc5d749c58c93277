// tovan-scn: the scenario assembler and disassembler on the command line.
//   tovan-scn asm SOURCE.txt OUT.WBI
//   tovan-scn dis SCRIPT.WBI [OUT.txt]
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/scenario/scn.h"

static void usage(FILE *to) {
  fprintf(to,
          "usage: tovan-scn asm SOURCE OUTPUT   assemble scenario source (UTF-8) into a script\n"
          "       tovan-scn dis SCRIPT [OUTPUT]  disassemble a script (to stdout without OUTPUT)\n"
          "       tovan-scn --help\n"
          "The source syntax is described in tools/scenario/README.md.\n");
}

static int read_file(const char *path, std::vector<uint8_t> *out) {
  FILE *f = fopen(path, "rb");
  if (!f) return 0;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
  int ok = !ferror(f);
  fclose(f);
  return ok;
}

static int write_file(const char *path, const void *data, size_t len) {
  FILE *f = fopen(path, "wb");
  if (!f) return 0;
  int ok = fwrite(data, 1, len, f) == len;
  if (fclose(f) != 0) ok = 0;
  return ok;
}

int main(int argc, char **argv) {
  if (argc >= 2 && (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h"))) {
    usage(stdout);
    return 0;
  }
  if (argc < 3) {
    usage(stderr);
    return 2;
  }
  std::vector<uint8_t> in;
  if (!read_file(argv[2], &in)) {
    fprintf(stderr, "tovan-scn: cannot read %s\n", argv[2]);
    return 1;
  }
  std::string err;
  if (!strcmp(argv[1], "asm") && argc == 4) {
    std::vector<uint8_t> script;
    if (!Scn_Assemble((const char *)in.data(), in.size(), argv[2], &script, &err)) {
      fprintf(stderr, "%s\n", err.c_str());
      return 1;
    }
    if (!write_file(argv[3], script.data(), script.size())) {
      fprintf(stderr, "tovan-scn: cannot write %s\n", argv[3]);
      return 1;
    }
    return 0;
  }
  if (!strcmp(argv[1], "dis") && (argc == 3 || argc == 4)) {
    std::string text;
    if (!Scn_Disassemble(in.data(), in.size(), argv[2], &text, &err)) {
      fprintf(stderr, "%s\n", err.c_str());
      return 1;
    }
    if (argc == 3) {
      fwrite(text.data(), 1, text.size(), stdout);
      return 0;
    }
    if (!write_file(argv[3], text.data(), text.size())) {
      fprintf(stderr, "tovan-scn: cannot write %s\n", argv[3]);
      return 1;
    }
    return 0;
  }
  usage(stderr);
  return 2;
}
