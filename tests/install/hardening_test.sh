#!/usr/bin/env bash
# The programs and libraries as built for installing carry the hardening Debian builds with,
# read from their ELF headers and debug information: full RELRO (a GNU_RELRO segment and
# BIND_NOW), position-independent programs, the stack protector in every compile unit, and
# fortified library calls (as lintian judges it: a file that calls one of the checkable C
# library functions calls some of them in their checked __*_chk form).
#   hardening_test.sh FILE...
set -euo pipefail
# The C library functions that have a checked form (lintian's list).
checkable='asprintf|confstr|dprintf|fdelt|fgets|fgets_unlocked|fgetws|fgetws_unlocked|fprintf|'\
'fread|fread_unlocked|fwprintf|getcwd|getdomainname|getgroups|gethostname|getlogin_r|gets|getwd|'\
'longjmp|mbsnrtowcs|mbsrtowcs|mbstowcs|mempcpy|obstack_printf|obstack_vprintf|poll|ppoll|'\
'pread64|pread|printf|ptsname_r|read|readlink|readlinkat|realpath|recv|recvfrom|snprintf|'\
'sprintf|stpcpy|stpncpy|strcat|strcpy|strncat|strncpy|swprintf|syslog|ttyname_r|vasprintf|'\
'vdprintf|vfprintf|vfwprintf|vprintf|vsnprintf|vsprintf|vswprintf|vsyslog|vwprintf|wcpcpy|'\
'wcpncpy|wcrtomb|wcscat|wcscpy|wcsncat|wcsncpy|wcsnrtombs|wcsrtombs|wcstombs|wctomb|wmempcpy|'\
'wprintf'
fail=0
for f in "$@"; do
  name=$(basename "$f")
  dynamic=$(readelf -dW "$f")
  imports=$(readelf --dyn-syms -W "$f" | awk '$7 == "UND" {sub(/@.*/, "", $8); print $8}')
  producers=$(readelf --debug-dump=info "$f" 2> /dev/null | grep DW_AT_producer || true)
  problems=()
  readelf -lW "$f" | grep -q GNU_RELRO || problems+=("no RELRO segment")
  grep -Eq '\(BIND_NOW\)|\(FLAGS_1\).*\bNOW\b|\(FLAGS\).*\bBIND_NOW\b' <<< "$dynamic" ||
    problems+=("no BIND_NOW")
  if [[ $name != *.ovl && $name != *.DLL ]]; then
    readelf -hW "$f" | grep -q 'Type:.*DYN' && grep -Eq '\(FLAGS_1\).*\bPIE\b' <<< "$dynamic" ||
      problems+=("not position-independent")
  fi
  if [ -z "$producers" ]; then
    problems+=("no debug information to read the compile flags from")
  elif grep -vEq -- '-fstack-protector-(strong|all)' <<< "$producers"; then
    problems+=("compile units without the stack protector")
  fi
  if grep -Eqx "($checkable)" <<< "$imports" && ! grep -Eqx "__($checkable)_chk" <<< "$imports"; then
    problems+=("unfortified calls: $(grep -Ex "($checkable)" <<< "$imports" | head -3 | tr '\n' ' ')")
  fi
  if [ ${#problems[@]} -gt 0 ]; then
    echo "FAIL: $name: ${problems[*]}" >&2
    fail=1
  else
    echo "$name: RELRO, BIND_NOW, stack protector, fortified calls$([[ $name == *.ovl || $name == *.DLL ]] || echo ", PIE")"
  fi
done
exit $fail
