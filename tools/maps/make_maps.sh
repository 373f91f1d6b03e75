#!/bin/sh
# Makes the seven world-map style pictures in resources/maps/ from their sources. Run by hand,
# never from the build:  sh tools/maps/make_maps.sh   (as root, or with the packages below
# already installed). The output is committed; running it again gives the same pictures.
#
# Sources: Debian's xplanet-images (NASA Blue Marble and City Lights) and ferret-datasets
# (ETOPO5 relief), and the npm package world-atlas (Natural Earth countries and land), which is
# unpacked into a temporary folder, never into the tree. See make_maps.py and NOTICE.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
out=${1:-"$here/../../resources/maps"}
packages="xplanet-images ferret-datasets python3-pil python3-numpy python3-scipy"
atlas_version=2.0.2

missing=""
for p in $packages; do
    dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
if [ -n "$missing" ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "missing Debian packages:$missing (apt-get install$missing)" >&2
        exit 1
    fi
    apt-get install -y $missing
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent "world-atlas@$atlas_version" >/dev/null && tar xzf "world-atlas-$atlas_version.tgz")

/usr/bin/python3 "$here/make_maps.py" --world-atlas "$work/package" --out "$out" --check
