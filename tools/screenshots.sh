#!/bin/sh
# Makes the window's pictures in docs/: before and after a trace, at scale factor 1 and 2.
# Run by hand, as root or a normal user, after a build (sh tools/setup.sh run builds one):
#   sh tools/screenshots.sh [BUILD_DIR]
# Needs Xvfb, xdotool and ImageMagick's import (Debian packages xvfb, xdotool, imagemagick)
# and the DB-IP database in the build. The route is printed by a stand-in traceroute with
# made-up times, so no packet leaves the machine; the places come from the local database.
set -eu

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$source_dir/build}
program=$build_dir/bin/hopscope
for tool in Xvfb xdotool import; do
    command -v "$tool" >/dev/null || { echo "screenshots.sh: $tool is missing" >&2; exit 1; }
done
[ -x "$program" ] || { echo "screenshots.sh: no $program; build first" >&2; exit 1; }

work=$(mktemp -d)
display=:$((300 + $$ % 500))
cleanup() {
    [ -n "${app:-}" ] && kill "$app" 2>/dev/null || true
    [ -n "${server:-}" ] && kill "$server" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

mkdir -p "$work/bin"
cat >"$work/bin/traceroute" <<'TOOL'
#!/bin/sh
echo 'traceroute to example.org (139.130.4.5), 30 hops max, 60 byte packets'
sleep 0.5
printf ' 1  192.168.1.1  0.412 ms  0.388 ms\n'
printf ' 2  81.2.69.142  8.120 ms  7.950 ms\n'
printf ' 3  * 62.115.0.1  12.511 ms\n'
printf ' 4  4.69.0.1  78.200 ms  78.310 ms\n'
printf ' 5  8.8.8.8  150.210 ms  149.880 ms\n'
printf ' 6  203.50.0.1  301.102 ms  300.950 ms\n'
printf ' 7  139.130.4.5  305.331 ms  305.210 ms\n'
TOOL
chmod +x "$work/bin/traceroute"

Xvfb "$display" -screen 0 1800x1200x24 -nolisten tcp >/dev/null 2>&1 &
server=$!
sleep 1

shoot() { # scale name
    env DISPLAY="$display" HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
        XDG_DATA_HOME="$work/home/.local/share" PATH="$work/bin:$PATH" QT_SCALE_FACTOR="$1" \
        "$program" >/dev/null 2>&1 &
    app=$!
    sleep 3
    window=$(DISPLAY="$display" xdotool search --sync --onlyvisible --name '^Hopscope$' | head -1)
    DISPLAY="$display" xdotool windowfocus --sync "$window"
    DISPLAY="$display" import -window "$window" "$source_dir/docs/$2-before.png"
    DISPLAY="$display" xdotool type --delay 20 example.org
    DISPLAY="$display" xdotool key Return
    sleep 3
    DISPLAY="$display" import -window "$window" "$source_dir/docs/$2-after.png"
    kill "$app"
    wait "$app" 2>/dev/null || true
    app=
}

shoot 1 window
shoot 2 window-2x
echo "docs/window-before.png, window-after.png, window-2x-before.png, window-2x-after.png"
