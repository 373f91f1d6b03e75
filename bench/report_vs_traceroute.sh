#!/usr/bin/env bash
# Compares `hopscope --report DEST` with the bare `traceroute -q 2 -n DEST` it runs, over a
# chain of public-address routers in network namespaces that this script makes and removes:
# the median wall time of each, their difference, the median CPU time (user + system, of the
# program and its children) and the peak memory (max RSS) of --report.
#
# Usage (as root): bench/report_vs_traceroute.sh [RUNS]     (RUNS: default 21)
# Environment: ROUTERS (0 to 4, default 4; 0 is a route of one hop, the destination itself),
# HOPSCOPE (default build/bin/hopscope),
# GEO_DB (default build/share/hopscope/geo/dbip-city-ipv4.mmdb, the installed DB-IP file).
#
# Link i joins node i to node i + 1 (node 0 the client, the last the destination): it is
# 203.0.113.4i/30 toward a router and 198.51.100.4i/30 toward the destination, the near end
# .1 and the far end .2 above the link's network. Nothing is routed out of the chain, and the
# root namespace's interfaces and routes are never touched.
set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
: "${HOPSCOPE:=$root/build/bin/hopscope}"
: "${GEO_DB:=$root/build/share/hopscope/geo/dbip-city-ipv4.mmdb}"
: "${ROUTERS:=4}"
if [[ ${1:-} != --inside ]]; then
    RUNS=${1:-${RUNS:-21}}
fi
PATH=$PATH:/usr/sbin:/sbin
export HOPSCOPE GEO_DB ROUTERS RUNS PATH

die() {
    echo "report_vs_traceroute: $*" >&2
    exit 1
}

# ---------------------------------------------------------------------------------------------
# Inside the client namespace: the timed runs.
# ---------------------------------------------------------------------------------------------
now_us() {
    local t=$EPOCHREALTIME
    echo $((10#${t%.*} * 1000000 + 10#${t#*.}))
}

median() {
    sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2];
        else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# run NAME COMMAND...: one timed run; appends its wall time in ms to $work/NAME.ms and, with
# GNU time, its max RSS in KiB to $work/NAME.kb; its CPU time in ms to $work/NAME.cpu. Its
# output stays in $work/NAME.out.
run() {
    local name=$1
    shift
    local start end status=0 TIMEFORMAT='%3U %3S'
    start=$(now_us)
    # bash's time gives the CPU time of the command and of the children it waited for, in
    # microseconds rounded to ms (GNU time's own is in hundredths of a second), GNU time's
    # own start included.
    {
        time if [[ -n $gnu_time ]]; then
            "$gnu_time" -f %M -o "$work/$name.rss" "$@" >"$work/$name.out" 2>"$work/$name.err" \
                || status=$?
        else
            "$@" >"$work/$name.out" 2>"$work/$name.err" || status=$?
        fi
    } 2>"$work/$name.time"
    end=$(now_us)
    if ((status != 0)); then
        echo "warning: $name exited with status $status: $(head -c 300 "$work/$name.err")" >&2
    fi
    awk -v us=$((end - start)) 'BEGIN { printf "%.3f\n", us / 1000 }' >>"$work/$name.ms"
    awk '{ printf "%.1f\n", ($1 + $2) * 1000 }' "$work/$name.time" >>"$work/$name.cpu"
    if [[ -n $gnu_time ]]; then
        tail -n 1 "$work/$name.rss" >>"$work/$name.kb"
    fi
}

# Without GNU time: the highest VmHWM seen while the command runs, sampled every millisecond
# (a lower bound of its peak), in a run of its own that is not timed.
sampled_peak_kb() {
    local pid peak=0 hwm
    "$@" >/dev/null 2>&1 &
    pid=$!
    while kill -0 "$pid" 2>/dev/null; do
        hwm=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
        [[ -n $hwm ]] && ((hwm > peak)) && peak=$hwm
        sleep 0.001
    done
    wait "$pid" || true
    echo "$peak"
}

inside() {
    work=$(mktemp -d /tmp/hsbench-runs.XXXXXX)
    trap 'rm -rf "$work"' EXIT
    # GNU time ignores an interrupt itself, so the loop would go on without these.
    trap 'exit 130' INT
    trap 'exit 143' TERM
    # --report gets a home of its own, so that nothing it might write reaches root's.
    mkdir -p "$work/home/config" "$work/home/data" "$work/home/cache"
    gnu_time=
    if [[ -x /usr/bin/time ]] && /usr/bin/time -f %M -o /dev/null true 2>/dev/null; then
        gnu_time=/usr/bin/time
    fi
    local trace=(traceroute -q 2 -n "$DEST")
    local report=(env HOME="$work/home" XDG_CONFIG_HOME="$work/home/config"
        XDG_DATA_HOME="$work/home/data" XDG_CACHE_HOME="$work/home/cache"
        "$HOPSCOPE" --geo-db "$GEO_DB" --report "$DEST" --format tsv)
    # The program's start and exit alone, for telling them from the trace in the difference.
    local start_only=(env HOME="$work/home" XDG_CONFIG_HOME="$work/home/config"
        XDG_DATA_HOME="$work/home/data" XDG_CACHE_HOME="$work/home/cache"
        "$HOPSCOPE" --version)

    # One run of each first: the neighbours are resolved and the files are in the page cache.
    run warmup-traceroute "${trace[@]}"
    run warmup-report "${report[@]}"
    run warmup-version "${start_only[@]}"
    echo "traceroute prints:"
    sed 's/^/    /' "$work/warmup-traceroute.out"
    echo "hopscope --report prints:"
    sed 's/^/    /' "$work/warmup-report.out"
    local expected=$((ROUTERS + 1)) lines
    lines=$(grep -c . "$work/warmup-report.out" || true)
    if ((lines != expected)); then
        echo "warning: --report listed $lines hops, not $expected" >&2
    fi

    local i
    for ((i = 1; i <= RUNS; ++i)); do
        # Each goes first in every other pair, so that neither always follows the other.
        if ((i % 2)); then
            run traceroute "${trace[@]}"
            run report "${report[@]}"
        else
            run report "${report[@]}"
            run traceroute "${trace[@]}"
        fi
        run version "${start_only[@]}"
    done

    local trace_ms report_ms version_ms diff_ms paired_ms peak_kb median_kb trace_kb
    local report_cpu trace_cpu version_cpu
    report_cpu=$(median <"$work/report.cpu")
    trace_cpu=$(median <"$work/traceroute.cpu")
    version_cpu=$(median <"$work/version.cpu")
    trace_ms=$(median <"$work/traceroute.ms")
    version_ms=$(median <"$work/version.ms")
    report_ms=$(median <"$work/report.ms")
    diff_ms=$(awk -v a="$report_ms" -v b="$trace_ms" 'BEGIN { printf "%.3f", a - b }')
    paired_ms=$(paste "$work/report.ms" "$work/traceroute.ms" | awk '{ print $1 - $2 }' | median)
    if [[ -n $gnu_time ]]; then
        peak_kb=$(sort -n "$work/report.kb" | tail -n 1)
        median_kb=$(median <"$work/report.kb")
        trace_kb=$(sort -n "$work/traceroute.kb" | tail -n 1)
        rss_how="GNU time %M, every timed run"
    else
        peak_kb=$(sampled_peak_kb "${report[@]}")
        median_kb=$peak_kb
        trace_kb=$(sampled_peak_kb "${trace[@]}")
        rss_how="VmHWM sampled each ms in an extra run: a lower bound"
    fi

    echo
    echo "$RUNS runs of each to $DEST over $ROUTERS routers (wall time from fork to exit):"
    awk -v t="$trace_ms" -v r="$report_ms" -v v="$version_ms" -v d="$diff_ms" -v p="$paired_ms" \
        -v pk="$peak_kb" -v mk="$median_kb" -v tk="$trace_kb" -v how="$rss_how" \
        -v rc="$report_cpu" -v tc="$trace_cpu" -v vc="$version_cpu" '
        BEGIN {
            printf "  traceroute -q 2 -n      median %8.2f ms\n", t
            printf "  hopscope --report       median %8.2f ms\n", r
            printf "  difference of medians          %8.2f ms   (goal: at most 10 ms) %s\n",
                d, (d <= 10 ? "met" : "NOT met")
            printf "  median paired difference       %8.2f ms\n", p
            printf "  hopscope --version (start and exit alone) median %.2f ms\n", v
            printf "  --report CPU time (user + system, with its tool) median %.1f ms   (goal: at most 12 ms) %s\n",
                rc, (rc <= 12 ? "met" : "NOT met")
            printf "  traceroute CPU time median %.1f ms; hopscope --version %.1f ms\n", tc, vc
            printf "  --report peak RSS              %8.1f MB   (median %.1f MB; goal: at most 12 MB) %s\n",
                pk / 1024, mk / 1024, (pk / 1024 <= 12 ? "met" : "NOT met")
            printf "  traceroute peak RSS            %8.1f MB\n", tk / 1024
            printf "  (MB = 1024 KiB; RSS by %s)\n", how
        }'
    printf '  all runs (ms), traceroute: %s\n' "$(sort -g "$work/traceroute.ms" | tr '\n' ' ')"
    printf '  all runs (ms), --report:   %s\n' "$(sort -g "$work/report.ms" | tr '\n' ' ')"
}

if [[ ${1:-} == --inside ]]; then
    inside
    exit 0
fi

# ---------------------------------------------------------------------------------------------
# Outside: check, build the chain, run the measurements inside it, remove it.
# ---------------------------------------------------------------------------------------------
((EUID == 0)) || die "must run as root (it makes network namespaces)"
[[ $RUNS =~ ^[1-9][0-9]*$ ]] || die "RUNS must be a positive number, not '$RUNS'"
[[ $ROUTERS =~ ^[0-4]$ ]] || die "ROUTERS must be 0 to 4, not '$ROUTERS'"
for tool in ip sysctl traceroute; do
    command -v "$tool" >/dev/null || die "needs $tool"
done
[[ -x $HOPSCOPE ]] || die "no program at $HOPSCOPE: build it first (cmake --build --preset default)"
[[ -r $GEO_DB ]] || die "no database at $GEO_DB"

prefix="hsbench-$$-"
client=${prefix}client
dest=${prefix}dest
names=("$client")
for ((r = 1; r <= ROUTERS; ++r)); do
    names+=("${prefix}r$r")
done
names+=("$dest")

cleanup() {
    local name
    for name in "${names[@]}"; do
        if [[ -e /run/netns/$name ]]; then
            ip netns del "$name" 2>/dev/null || echo "could not remove namespace $name" >&2
        fi
    done
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Namespaces left by a run of this script that was killed before it could clean up.
for leftover in /run/netns/hsbench-*; do
    [[ -e $leftover ]] || continue
    owner=${leftover#/run/netns/hsbench-}
    owner=${owner%%-*}
    if [[ $owner =~ ^[0-9]+$ ]] && ! kill -0 "$owner" 2>/dev/null; then
        ip netns del "${leftover#/run/netns/}" 2>/dev/null || true
    fi
done

# host LINK HOST: host 0 is the link's network, 1 its near end, 2 its far end.
host() {
    if (($1 < ROUTERS)); then
        echo "203.0.113.$((4 * $1 + $2))"
    else
        echo "198.51.100.$((4 * $1 + $2))"
    fi
}

last=$((ROUTERS + 1))
DEST=$(host "$ROUTERS" 2)
export DEST

for name in "${names[@]}"; do
    ip netns add "$name"
done
# Both ends are made inside their namespaces: no interface ever appears in the root one.
for ((link = 0; link < last; ++link)); do
    ip link add hs-next netns "${names[link]}" type veth peer name hs-prev \
        netns "${names[link + 1]}"
done

for ((node = 0; node <= last; ++node)); do
    name=${names[node]}
    settings=()
    # Linux limits ICMP errors per peer and in total; every probe is to be answered.
    ((node > 0)) && settings+=(net.ipv4.icmp_ratelimit=0 net.ipv4.icmp_ratemask=0)
    ((node > 0 && node < last)) && settings+=(net.ipv4.ip_forward=1)
    if ((${#settings[@]})); then
        ip netns exec "$name" sysctl -q -w "${settings[@]}"
    fi
    commands="link set dev lo up"$'\n'
    if ((node > 0)); then
        commands+="addr add $(host $((node - 1)) 2)/30 dev hs-prev"$'\n'
        commands+="link set dev hs-prev up"$'\n'
    fi
    if ((node < last)); then
        commands+="addr add $(host "$node" 1)/30 dev hs-next"$'\n'
        commands+="link set dev hs-next up"$'\n'
    fi
    # A route to every link the node is not on, through its neighbour on that side.
    for ((link = 0; link < last; ++link)); do
        if ((link < node - 1)); then
            commands+="route add $(host "$link" 0)/30 via $(host $((node - 1)) 1) dev hs-prev"$'\n'
        elif ((link > node)); then
            commands+="route add $(host "$link" 0)/30 via $(host "$node" 2) dev hs-next"$'\n'
        fi
    done
    ip -n "$name" -batch - <<<"$commands"
done

# A veth end carries nothing until the kernel has seen both ends up, which may take a second.
deadline=$((SECONDS + 20))
for name in "${names[@]}"; do
    until ! ip -n "$name" -o link show | grep ' hs-' | grep -qv ' state UP '; do
        ((SECONDS < deadline)) || die "the links of $name did not come up"
        sleep 0.02
    done
done

echo "chain: client $(host 0 1) -> $ROUTERS routers -> destination $DEST (namespaces ${prefix}*)"
ip netns exec "$client" "$BASH" "$here/$(basename "${BASH_SOURCE[0]}")" --inside
