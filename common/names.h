// Entry-name upper-casing, the one rule every lookup and every writer of names uses: ASCII a to
// z become A to Z in single-byte characters; a byte 0x80 to 0x9F or 0xE0 to 0xFF starts a
// two-byte Shift-JIS character whose two bytes stay unchanged. A lead byte directly before the
// terminating zero ends the scan.
#pragma once

void Name_Upper(char *name);                           // in place
void Name_UpperCopy(char *dst, const char *src, int cap);  // bounded copy (cap >= 1), then upper
int Name_IsLeadByte(unsigned char c);
