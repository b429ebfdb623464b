#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Fetches Debian's own x86_64 kernel into the emulated PC's cache and unpacks
# what the PC boots: the kernel image and the modules that reach the host's
# files over 9p. Nothing is installed on the host.
#   kernel.sh CACHE     prints the kernel folder: CACHE/kernel/<package>_<version>
# The folder holds vmlinuz, modules/*.ko and the package's name and version.
set -euo pipefail
cache=$1
mkdir -p "$cache/kernel"

# The versioned image package behind the metapackage (linux-image-6.1.0-NN-amd64).
image_package() {
  apt-cache depends linux-image-amd64 2>/dev/null |
    awk '$1 == "Depends:" && $2 ~ /^linux-image-[0-9]/ { print $2; exit }'
}
package=$(image_package)
if [ -z "$package" ]; then
  apt-get update -qq >/dev/null 2>&1 || true
  package=$(image_package)
fi
[ -n "$package" ] || { echo "no linux-image-amd64 in the package lists" >&2; exit 1; }
version=$(apt-cache show --no-all-versions "$package" | awk '$1 == "Version:" { print $2; exit }')
folder=$cache/kernel/${package}_$version
if [ -f "$folder/ready" ]; then
  echo "$folder"
  exit 0
fi

work=$(mktemp -d "$cache/kernel/fetch.XXXXXX")
trap 'rm -rf "$work"' EXIT
# apt's download user cannot write into root's folders: fetch as root, quietly.
(cd "$work" && apt-get download -qq -o APT::Sandbox::User=root "$package=$version" >/dev/null)
deb=$(ls "$work"/*.deb)
mkdir -p "$work/tree" "$work/out/modules"
dpkg-deb --fsys-tarfile "$deb" |
  tar -x -C "$work/tree" --wildcards './boot/vmlinuz-*' './lib/modules/*/kernel/drivers/virtio/*' \
    './lib/modules/*/kernel/fs/9p/*' './lib/modules/*/kernel/fs/netfs/*' \
    './lib/modules/*/kernel/fs/fscache/*' './lib/modules/*/kernel/net/9p/*'
cp "$work"/tree/boot/vmlinuz-* "$work/out/vmlinuz"
find "$work/tree/lib/modules" -name '*.ko' -exec cp {} "$work/out/modules/" \;
echo "$package" >"$work/out/package"
echo "$version" >"$work/out/version"
touch "$work/out/ready"
rm -rf "$folder"
mv "$work/out" "$folder"
echo "$folder"
