#!/usr/bin/env bash
# Runs a command in which the target's programs start as if they were the machine's own:
#   cmake/emulated.sh ARCH ROOT COMMAND...     ARCH = aarch64 | armhf, ROOT = the target root
# The command runs in a private user namespace (every id mapped to itself, so root stays root)
# and mount namespace with a binfmt_misc instance of its own (Linux 6.7 and later), in which
# the target's ELF files are handed to qemu-user with ROOT as their library root. The
# machine's own binfmt_misc, and every other process, see nothing of it.
set -euo pipefail
arch=${1:?usage: emulated.sh ARCH ROOT COMMAND...}
root=${2:?usage: emulated.sh ARCH ROOT COMMAND...}
shift 2
case "$arch" in
  aarch64)
    qemu=qemu-aarch64
    magic='\x7fELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\xb7\x00'
    mask='\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff' ;;
  armhf)
    qemu=qemu-arm
    magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x28\x00'
    mask='\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff' ;;
  *) echo "emulated: unknown architecture $arch" >&2; exit 2 ;;
esac
qemu=$(command -v "$qemu") || { echo "emulated: $qemu is not installed (qemu-user)" >&2; exit 1; }

if [ "${TOVAN_EMULATED_INSIDE:-}" != 1 ]; then
  # Outside: a child in new namespaces, given its id maps from here once it has them.
  sync=$(mktemp -d)
  mkfifo "$sync/go"
  TOVAN_EMULATED_INSIDE=1 unshare --user --mount --propagation private \
    bash -c 'read -r _ < "$0" && exec "$@"' "$sync/go" "$0" "$arch" "$root" "$@" &
  child=$!
  own=$(readlink /proc/self/ns/user)
  for _ in $(seq 500); do
    [ "$(readlink "/proc/$child/ns/user" 2>/dev/null)" != "$own" ] && break
    sleep 0.01
  done
  echo "0 0 4294967295" > "/proc/$child/uid_map"
  echo "0 0 4294967295" > "/proc/$child/gid_map"
  echo go > "$sync/go"
  rc=0
  wait "$child" || rc=$?
  rm -rf "$sync"
  exit "$rc"
fi

# Inside: this namespace's binfmt_misc, with the target's entry.
mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
printf ':tovan-%s:M::%s:%s:%s:F' "$arch" "$magic" "$mask" "$qemu" > /proc/sys/fs/binfmt_misc/register
export QEMU_LD_PREFIX=$root
unset TOVAN_EMULATED_INSIDE
exec "$@"
