#!/usr/bin/env bash
# Makes this machine run 32-bit Windows programs: i386 packages, 32-bit programs run by the
# user-mode emulator where the kernel refuses them, and the 32-bit Wine. Safe to run again: each
# step is skipped when its work is already done. Needs root for what it installs.
set -euo pipefail

i386_elf=/usr/lib/wine/wine # the 32-bit loader, itself a 32-bit program
apt_updated=0
install() { # waits for a dpkg lock that another install holds, rather than fail
  if [ "$apt_updated" = 0 ]; then apt-get -o DPkg::Lock::Timeout=900 update -qq; apt_updated=1; fi
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
    --no-install-recommends "$@"
}

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "adding the i386 architecture"
  dpkg --add-architecture i386
  apt_updated=0
fi

# Does this kernel run a 32-bit x86 program itself? A tiny one that only exits tells.
runs_natively() {
  local probe
  probe=$(mktemp)
  # An ELF32 i386 program of 84 bytes: exit(0) through int 0x80.
  printf '\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08\x34\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08\x00\x80\x04\x08\x60\x00\x00\x00\x60\x00\x00\x00\x05\x00\x00\x00\x00\x10\x00\x00\x31\xdb\x31\xc0\x40\xcd\x80\x00\x00\x00\x00\x00' >"$probe"
  chmod +x "$probe"
  local status=0
  "$probe" 2>/dev/null || status=$?
  rm -f "$probe"
  return "$status"
}

registry=/proc/sys/fs/binfmt_misc
if runs_natively; then
  echo "32-bit programs run here"
else
  command -v qemu-i386-static >/dev/null || install qemu-user-static
  if [ ! -f "$registry/register" ]; then
    mount -t binfmt_misc binfmt_misc "$registry"
  fi
  if [ ! -e "$registry/qemu-i386" ]; then
    echo "registering qemu-i386-static for 32-bit programs"
    # An ELF32 little-endian executable for i386; F: the emulator is opened now, so that it
    # is found from any mount namespace later.
    printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386-static:F' \
      >"$registry/register"
  fi
  runs_natively || { echo "32-bit programs still do not run" >&2; exit 1; }
  echo "32-bit programs run under qemu-i386-static"
fi

[ -x "$i386_elf" ] || install wine32:i386
echo "32-bit Wine: $i386_elf"
