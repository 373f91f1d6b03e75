#!/usr/bin/env bash
# Traces over a chain of routers in network namespaces whose links have real delays, and compares
# Hopscope's command line with traceroute, mtr and scamper run over the same chain.
#
# Usage (as root): bench/delayed_chain.sh [timing|stats] [REPS] | check | run COMMAND...
#   timing (the default): REPS rounds (default 7) of a single trace by each tool and
#       WATCH_REPS rounds (default 2) of a watch of CYCLES cycles, the tools in a rotating order;
#       the median wall time of each with its ratio to the limit and to the best peer, the load
#       average while it ran and the peak memory (max RSS), with that of --flows 64 among them.
#   stats: REPS watches (default 1) by mtr and Hopscope, each hop's loss, average, best, worst
#       and jitter beside the values set on the links.
#   check: one watch on the probe engine, and each hop's statistics held to the values set
#       (a CTest entry runs it): the loss within 3 standard deviations of the binomial for the
#       probes sent, the average, best and worst within 5 % of the model below (at least
#       1.5 ms: wirefilter's whole-millisecond step and the engine's own half millisecond), the
#       jitter within 30 % (at least 0.5 ms): a mean of 99 differences varies by some 9 % from
#       one watch of 100 cycles to the next. Exits 1 when one is off, 77 (skipped) without root
#       unless CI is set.
#   run COMMAND...: COMMAND in the client's namespace, once the chain is checked; the
#       destination's address is in $DEST. For example:
#       bench/delayed_chain.sh run sh -c 'time build/bin/hopscope --report $DEST --flows 63'
#       (the geolocation and owner data come from the installed copy, or give --geo-db).
# Environment: HOPSCOPE (default build/bin/hopscope, else build-ci/bin/hopscope), GEO_DB (the
# city database beside it), CYCLES (default 50), INTERVAL (seconds, default 0.2), WATCH_REPS,
# LOSS_PCT (the lossy hop's share of lost answers, default 10).
# It installs the Debian packages vde2, iputils-ping and scamper when they are missing (NO_INSTALL=1
# stops it); scamper is left out when it cannot be had.
#
# Node 0 is the client, nodes 1 to 5 the routers, node 6 the destination. The round trips from
# the client are 10, 50, 130, 140, 150 and 310 ms; router 4 never sends time-exceeded messages
# and router 3 drops one in ten at random. This kernel has no netem, so each link is a tap in
# either namespace: a VDE hub on the far one and a wirefilter, which delays both ways, between
# that hub and the near tap; both run at real-time priority, or their own jitter adds to the one
# set. wirefilter runs with -N, so that each packet's delay is drawn on its own (packets may pass
# each other) and a burst of probes does not queue behind its slowest one. Every interface lives
# in the namespaces this script makes; nothing is routed out of them, and the namespaces, taps
# and emulators are removed at exit, Ctrl+C included.
set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
if [[ -z ${HOPSCOPE:-} ]]; then
    HOPSCOPE=$root/build/bin/hopscope
    [[ -x $HOPSCOPE ]] || HOPSCOPE=$root/build-ci/bin/hopscope
fi
: "${GEO_DB:=$(dirname "$(dirname "$HOPSCOPE")")/share/hopscope/geo/dbip-city-ipv4.mmdb}"
: "${CYCLES:=50}" "${INTERVAL:=0.2}" "${WATCH_REPS:=2}"
PATH=$PATH:/usr/sbin:/sbin
export HOPSCOPE GEO_DB CYCLES INTERVAL WATCH_REPS PATH

# One-way delay and its uniform variation (ms) of link i, which joins node i to node i + 1.
DELAYS=(5 20 40 5 5 80)
JITTERS=(1 2 4 1 1 8)
SILENT_HOP=4
LOSSY_HOP=3
: "${LOSS_PCT:=10}"
export SILENT_HOP LOSSY_HOP LOSS_PCT
export DELAYS_TEXT="${DELAYS[*]}" JITTERS_TEXT="${JITTERS[*]}"

die() {
    echo "delayed_chain: $*" >&2
    exit 1
}

now_us() {
    local t=$EPOCHREALTIME
    echo $((10#${t%.*} * 1000000 + 10#${t#*.}))
}

median() {
    sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "";
        else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# spawn COMMAND...: runs COMMAND in a session of its own and waits for it. Tools such as ping and
# mtr catch Ctrl+C and exit as if they had ended, and bash then drops its own trap on it; run
# apart, they never see the key, the trap runs at once and ends the command's whole group.
child=
spawn() {
    local status=0
    setsid "$@" &
    child=$!
    wait "$child" || status=$?
    child=
    return "$status"
}

# on_signal STATUS: ends the command running, waits for it and exits, which runs the EXIT trap.
on_signal() {
    trap - INT TERM
    if [[ -n $child ]]; then
        kill -TERM -- "-$child" 2>/dev/null || true
        wait "$child" 2>/dev/null || true
    fi
    exit "$1"
}

# The round trip set to hop k (1 = router 1, 6 = the destination), in ms.
set_rtt() {
    local k=$1 sum=0 i
    read -r -a d <<<"$DELAYS_TEXT"
    for ((i = 0; i < k; ++i)); do
        sum=$((sum + 2 * d[i]))
    done
    echo "$sum"
}

# host LINK HOST: host 0 is the link's network, 1 its near end, 2 its far end. The last link,
# to the destination, is in 198.51.100.0/24, the others in 203.0.113.0/24.
host() {
    if (($1 < ROUTERS)); then
        echo "203.0.113.$((4 * $1 + $2))"
    else
        echo "198.51.100.$((4 * $1 + $2))"
    fi
}
ROUTERS=5
export ROUTERS

# ---------------------------------------------------------------------------------------------
# Inside the client namespace: the runs.
# ---------------------------------------------------------------------------------------------

# The address that hop k answers from: its end of the link toward the client.
hop_address() {
    host $(($1 - 1)) 2
}

# complete FILE: the output names every hop that answers (the lossy one aside, which a single
# probe may miss) and the destination.
complete() {
    local k
    for ((k = 1; k <= ROUTERS + 1; ++k)); do
        ((k == SILENT_HOP || k == LOSSY_HOP)) && continue
        grep -qF -- "$(hop_address "$k")" "$1" || return 1
    done
}

# run ROW COMMAND...: one timed run; appends its wall time (s), max RSS (KiB), 1-minute load
# average at its start and whether it listed the whole route to $work/ROW.{s,kb,load,ok}.
run() {
    local row=$1 start end status=0
    shift
    awk '{ print $1 }' /proc/loadavg >>"$work/$row.load"
    start=$(now_us)
    spawn /usr/bin/time -f %M -o "$work/$row.rss" "$@" >"$work/$row.out" 2>"$work/$row.err" \
        || status=$?
    end=$(now_us)
    awk -v us=$((end - start)) 'BEGIN { printf "%.4f\n", us / 1e6 }' >>"$work/$row.s"
    tail -n 1 "$work/$row.rss" >>"$work/$row.kb"
    if complete "$work/$row.out"; then echo 1; else echo 0; fi >>"$work/$row.ok"
    echo "$status" >"$work/$row.status"
    if ((status != 0 && status != 3)); then
        echo "warning: $row exited with status $status: $(head -c 300 "$work/$row.err")" >&2
    fi
}

# The command of every row, by name, as a line of shell words; the rows of a group in the order
# they are listed.
declare -A cmd
define_rows() {
    local hs
    hs=$(printf '%q ' env HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" \
        XDG_DATA_HOME="$work/home/data" XDG_CACHE_HOME="$work/home/cache" \
        "$HOPSCOPE" --geo-db "$GEO_DB" --report "$DEST")
    trace_rows=(traceroute mtr)
    cmd[traceroute]="traceroute -q 2 -n -- $DEST"
    cmd[mtr]="mtr -n -r -c 1 $DEST"
    if command -v scamper >/dev/null; then
        trace_rows+=(scamper)
        cmd[scamper]="scamper -O text -c 'trace -q 2' -i $DEST"
    fi
    trace_rows+=(hs-classic hs-flows1 hs-flows8 hs-flows64)
    cmd[hs-classic]="$hs"
    cmd[hs-flows1]="$hs --flows 1"
    cmd[hs-flows8]="$hs --flows 8"
    cmd[hs-flows64]="$hs --flows 64"

    watch_rows=(mtr-watch hs-watch hs-watch-flows1 hs-watch-flows8)
    cmd[mtr-watch]="mtr -n -r -o LSABWVM -c $CYCLES -i $INTERVAL $DEST"
    cmd[hs-watch]="$hs --format csv --cycles $CYCLES --interval $INTERVAL"
    cmd[hs-watch-flows1]="$hs --format csv --cycles $CYCLES --interval $INTERVAL --flows 1"
    cmd[hs-watch-flows8]="$hs --format csv --cycles $CYCLES --interval $INTERVAL --flows 8"
}

# run_row ROW: one timed run of ROW's command.
run_row() {
    local words
    eval "words=(${cmd[$1]})"
    run "$1" "${words[@]}"
}

declare -A label=(
    [traceroute]="traceroute -q 2 -n"
    [mtr]="mtr -n -r -c 1"
    [scamper]="scamper trace -q 2"
    [hs-classic]="hopscope --report"
    [hs-flows1]="hopscope --report --flows 1"
    [hs-flows8]="hopscope --report --flows 8"
    [hs-flows64]="hopscope --report --flows 64"
    [mtr-watch]="mtr -r -c N -i I"
    [hs-watch]="hopscope --cycles N"
    [hs-watch-flows1]="hopscope --cycles N --flows 1"
    [hs-watch-flows8]="hopscope --cycles N --flows 8"
)

is_peer() {
    [[ $1 != hs-* ]]
}

# A row that the program refuses (exit status 2: bad arguments) is shown with its message and
# not run again; the engine's watch is one until it exists.
declare -A refused
warm_up() {
    local row
    for row in "$@"; do
        cmd[warmup-$row]=${cmd[$row]}
        run_row "warmup-$row"
        if [[ $(cat "$work/warmup-$row.status") == 2 && $row == hs-* ]]; then
            refused[$row]=$(head -n 1 "$work/warmup-$row.err")
        fi
        {
            echo "== ${label[$row]}: ${cmd[$row]//$work/\$work}"
            cat "$work/warmup-$row.out" "$work/warmup-$row.err"
        } >>"$work/outputs.txt"
    done
}

# rounds REPS ROW...: REPS rounds, each round's order turned one further than the last.
rounds() {
    local reps=$1 r i n row
    shift
    local rows=("$@")
    n=${#rows[@]}
    for ((r = 0; r < reps; ++r)); do
        for ((i = 0; i < n; ++i)); do
            row=${rows[(i + r) % n]}
            [[ -n ${refused[$row]:-} ]] && continue
            run_row "$row"
        done
        echo "  round $((r + 1)) of $reps done" >&2
    done
}

# table LIMIT ROW...: the median time of each row, its ratio to LIMIT and to the best peer.
table() {
    local limit=$1 row best="" m
    shift
    for row in "$@"; do
        if ! is_peer "$row" || [[ ! -s $work/$row.s ]]; then continue; fi
        m=$(median <"$work/$row.s")
        if [[ -z $best ]] || awk -v a="$m" -v b="$best" 'BEGIN { exit !(a < b) }'; then
            best=$m
        fi
    done
    printf '  %-30s %9s %8s %8s %8s %8s %9s %s\n' tool "median s" "min s" "/limit" "/peer" \
        "load1" "maxRSS MB" "complete"
    for row in "$@"; do
        if [[ -n ${refused[$row]:-} ]]; then
            printf '  %-30s refused: %s\n' "${label[$row]}" "${refused[$row]}"
            continue
        fi
        [[ -s $work/$row.s ]] || continue
        awk -v name="${label[$row]}" -v limit="$limit" -v best="$best" \
            -v med="$(median <"$work/$row.s")" -v min="$(sort -g "$work/$row.s" | head -n 1)" \
            -v load="$(awk '{ s += $1 } END { printf "%.2f", s / NR }' "$work/$row.load")" \
            -v kb="$(sort -n "$work/$row.kb" | tail -n 1)" \
            -v ok="$(awk '{ s += $1 } END { printf "%d/%d", s, NR }' "$work/$row.ok")" '
            BEGIN {
                printf "  %-30s %9.3f %8.3f %8.2f %8s %8s %9.1f %s\n", name, med, min,
                    med / limit, best == "" ? "-" : sprintf("%.2f", med / best), load,
                    kb / 1024, ok
            }'
    done
}

timing() {
    local farthest trace_limit watch_limit
    farthest=$(awk -v ms="$(set_rtt $((ROUTERS + 1)))" 'BEGIN { print ms / 1000 }')
    trace_limit=$farthest
    watch_limit=$(awk -v c="$CYCLES" -v i="$INTERVAL" -v f="$farthest" \
        'BEGIN { print (c - 1) * i + f }')
    echo "warming up (one run of each; their outputs follow the tables)" >&2
    warm_up "${trace_rows[@]}" "${watch_rows[@]}"
    echo "single traces: $REPS rounds" >&2
    rounds "$REPS" "${trace_rows[@]}"
    echo "watches: $WATCH_REPS rounds" >&2
    rounds "$WATCH_REPS" "${watch_rows[@]}"

    echo
    echo "Single trace to $DEST, $REPS runs each; limit: one round trip to the farthest hop," \
        "$trace_limit s"
    table "$trace_limit" "${trace_rows[@]}"
    echo
    echo "Watch of $CYCLES cycles at $INTERVAL s, $WATCH_REPS runs each; limit:" \
        "($CYCLES - 1) x $INTERVAL s + $farthest s = $watch_limit s"
    table "$watch_limit" "${watch_rows[@]}"
    echo
    echo "  /limit: median over the limit; /peer: over the best median of traceroute, mtr and"
    echo "  scamper; load1: mean 1-minute load average at the runs' starts ($(nproc) CPUs);"
    echo "  complete: runs that listed every answering hop and the destination."
    echo
    echo "Outputs of the warm-up runs:"
    sed 's/^/    /' "$work/outputs.txt"
}

# The values set on the links, per hop: loss %, round trip and its bounds, and what wirefilter
# makes of them: it draws a varied delay in whole milliseconds, from D - J to D + J - 1, so the
# mean of a varied link is half a millisecond short each way. From that model, by simulation:
# the mean round trip, the mean best and worst of N samples and the mean difference of
# successive samples (the jitter).
expected_stats() {
    awk -v d="$DELAYS_TEXT" -v j="$JITTERS_TEXT" -v hops=$((ROUTERS + 1)) -v n="$CYCLES" \
        -v silent="$SILENT_HOP" -v lossy="$LOSSY_HOP" -v loss="$LOSS_PCT" '
        function way(i) {
            return J[i] > 0 ? D[i] - J[i] + int(rand() * 2 * J[i]) : D[i]
        }
        function sample(k,   s, i) {
            s = 0
            for (i = 1; i <= k; ++i)
                s += way(i) + way(i)
            return s
        }
        BEGIN {
            srand(1)
            split(d, D, " ")
            split(j, J, " ")
            for (k = 1; k <= hops; ++k) {
                rtt = 0; spread = 0; mean = 0
                for (i = 1; i <= k; ++i) {
                    rtt += 2 * D[i]; spread += 2 * J[i]; mean += 2 * D[i] - (J[i] > 0)
                }
                jit = 0
                for (t = 0; t < 20000; ++t) {
                    a = sample(k); b = sample(k)
                    jit += a > b ? a - b : b - a
                }
                lo = 0; hi = 0
                for (t = 0; t < 200; ++t) {
                    mn = 1e9; mx = -1e9
                    for (s = 0; s < n; ++s) {
                        x = sample(k)
                        if (x < mn) mn = x
                        if (x > mx) mx = x
                    }
                    lo += mn; hi += mx
                }
                printf "%d %s %.1f %.1f %.1f %.1f %.1f %.2f %.1f\n", k,
                    k == silent ? 100 : (k == lossy ? loss : 0), rtt, rtt - spread, rtt + spread,
                    lo / 200, hi / 200, jit / 20000, mean
            }
        }'
}

# Each hop's "loss avg best worst jitter" from the output of a row, one hop a line.
mtr_stats() {
    awk 'NR > 1 && $1 ~ /^[0-9]+\.\|--$/ {
        hop = $1; sub(/\..*/, "", hop)
        # Loss%, Snt, Avg, Best, Wrst, StDev, Javg
        loss = $3; sub(/%/, "", loss)
        print hop, loss, $5, $6, $7, $9
    }' "$1"
}

hopscope_stats() {
    awk -F, 'NR == 1 { for (i = 1; i <= NF; ++i) col[$i] = i; next }
        {
            v = ""
            split("loss_pct average_ms best_ms worst_ms jitter_ms", names, " ")
            for (i = 1; i <= 5; ++i) {
                x = $(col[names[i]])
                v = v " " (x == "" ? "-" : x)
            }
            print $(col["hop"]) v
        }' "$1" | tr -d '\r'
}

stats() {
    local rows=(mtr-watch hs-watch hs-watch-flows1) row r
    warm_up hs-watch-flows1
    [[ -n ${refused[hs-watch-flows1]:-} ]] && rows=(mtr-watch hs-watch)
    expected_stats >"$work/expected"
    for ((r = 1; r <= REPS; ++r)); do
        for row in "${rows[@]}"; do
            echo "  watch $r of $REPS: ${label[$row]}" >&2
            run_row "$row"
            if [[ $row == mtr-* ]]; then
                mtr_stats "$work/$row.out"
            else
                hopscope_stats "$work/$row.out"
            fi >"$work/$row.stats.$r"
            cp "$work/$row.out" "$work/$row.out.$r"
        done
    done

    echo
    echo "Per-hop statistics of a watch of $CYCLES cycles at $INTERVAL s to $DEST ($REPS runs" \
        "each, load1 $(awk '{ print $1 }' /proc/loadavg) at the end; times in ms)."
    echo "set: the loss and round trip set, and its bounds [lo..hi]; model: what wirefilter's"
    echo "whole-millisecond draws give (see expected_stats): the mean, and by simulation the mean"
    echo "best and worst of $CYCLES samples and the jitter (mean |difference| of successive ones)."
    printf '  %-3s %-30s %6s %8s %8s %8s %7s %s\n' hop source loss avg best worst jitter ""
    local k
    for ((k = 1; k <= ROUTERS + 1; ++k)); do
        awk -v k="$k" '$1 == k {
            printf "  %-3s %-30s %6.1f %8.1f %8s %8s %7s [%.0f..%.0f]\n", k, "set", $2, $3, "", "",
                "", $4, $5
            printf "  %-3s %-30s %6s %8.1f %8.1f %8.1f %7.2f\n", "", "model", "", $9, $6, $7, $8
        }' "$work/expected"
        for row in "${rows[@]}"; do
            for ((r = 1; r <= REPS; ++r)); do
                awk -v k="$k" -v name="${label[$row]}" '
                    function f(x, p) { return x ~ /^[0-9.]+$/ ? sprintf("%." p "f", x) : x }
                    $1 == k { printf "  %-3s %-30s %6s %8s %8s %8s %7s\n", "", name, f($2, 1),
                        f($3, 1), f($4, 1), f($5, 1), f($6, 2) }' \
                    "$work/$row.stats.$r"
            done
        done
    done
    [[ -n ${refused[hs-watch-flows1]:-} ]] \
        && echo "  (${label[hs-watch-flows1]} refused: ${refused[hs-watch-flows1]})"
    echo
    echo "Outputs of the last run of each:"
    for row in "${rows[@]}"; do
        echo "  == ${label[$row]}"
        sed 's/^/    /' "$work/$row.out"
    done
}

# One watch of CYCLES cycles along one flow of the probe engine, each hop held to the model.
check() {
    local row=hs-watch-flows1
    # At real-time priority, under the emulators': on a busy machine mtr-packet would read its
    # answers late and time them long.
    cmd[$row]="chrt -f 10 ${cmd[$row]}"
    expected_stats >"$work/expected"
    run_row "$row"
    if [[ $(cat "$work/$row.status") != 0 ]]; then
        echo "check: ${label[$row]} exited with status $(cat "$work/$row.status"):" \
            "$(head -c 300 "$work/$row.err")" >&2
        exit 1
    fi
    hopscope_stats "$work/$row.out" >"$work/$row.stats"
    echo "Each hop of a watch of $CYCLES cycles at $INTERVAL s along one flow, against the model:"
    awk -v n="$CYCLES" '
        function off(measured, expected, share, least,   d) {
            if (measured !~ /^[0-9.]+$/)
                return 1
            d = measured - expected
            if (d < 0)
                d = -d
            return d > (share * expected > least ? share * expected : least)
        }
        function show(name, measured, expected, bad) {
            printf "  %s %s (%s)%s", name, measured, expected, bad ? " <- off" : ""
            failed += bad
        }
        NR == FNR { loss[$1] = $2; best[$1] = $6; worst[$1] = $7; jitter[$1] = $8; mean[$1] = $9
            next }
        !($1 in loss) { next }
        {
            k = $1; seen[k] = 1; p = loss[k] / 100
            sigma = sqrt(p * (1 - p) / n) * 100
            d = $2 - loss[k]
            printf "  hop %s:", k
            show("loss", $2, loss[k], (d < 0 ? -d : d) > 3 * sigma + 1e-9)
            if (p < 1) {
                show("avg", $3, mean[k], off($3, mean[k], 0.05, 1.5))
                show("best", $4, best[k], off($4, best[k], 0.05, 1.5))
                show("worst", $5, worst[k], off($5, worst[k], 0.05, 1.5))
                show("jitter", $6, jitter[k], off($6, jitter[k], 0.3, 0.5))
            }
            printf "\n"
        }
        END {
            for (k in loss)
                if (!(k in seen)) {
                    printf "  hop %s: not in the report <- off\n", k
                    ++failed
                }
            exit failed > 0
        }' "$work/expected" "$work/$row.stats" || {
        echo "check: the watch's statistics are not those set on the links" >&2
        exit 1
    }
}

inside() {
    work=$(mktemp -d /tmp/hsdelay-runs.XXXXXX)
    trap 'rm -rf "$work"' EXIT
    trap 'on_signal 130' INT
    trap 'on_signal 143' TERM
    mkdir -p "$work/home/config" "$work/home/data" "$work/home/cache"
    define_rows
    case $MODE in
    timing) timing ;;
    stats) stats ;;
    check) check ;;
    esac
}

if [[ ${1:-} == --inside ]]; then
    inside
    exit 0
fi

# ---------------------------------------------------------------------------------------------
# Outside: check, build the chain, check its round trips, run the measurements inside it.
# ---------------------------------------------------------------------------------------------
usage="usage: $0 [timing|stats] [REPS] | check | run COMMAND...   (as root)"
MODE=timing
if [[ ${1:-} == timing || ${1:-} == stats || ${1:-} == check || ${1:-} == run ]]; then
    MODE=$1
    shift
elif [[ -n ${1:-} && ! ${1:-} =~ ^[0-9]+$ ]]; then
    die "$usage"
fi
if [[ $MODE == run ]]; then
    (($#)) || die "$usage"
    REPS=1
elif [[ $MODE == check ]]; then
    (($# == 0)) || die "$usage"
    REPS=1
elif [[ $MODE == timing ]]; then
    REPS=${1:-7}
else
    REPS=${1:-1}
fi
export MODE REPS
if ((EUID != 0)); then
    # As a test it is skipped without root, but in CI it must run.
    [[ $MODE == check && -z ${CI:-} ]] && echo "skipped: needs root to build network namespaces" \
        && exit 77
    die "must run as root (it makes network namespaces and real-time emulators)"
fi
[[ $REPS =~ ^[1-9][0-9]*$ ]] || die "REPS must be a positive number, not '$REPS'"
[[ $WATCH_REPS =~ ^[1-9][0-9]*$ ]] || die "WATCH_REPS must be a positive number"
[[ $CYCLES =~ ^[1-9][0-9]*$ ]] || die "CYCLES must be a positive number, not '$CYCLES'"
[[ $INTERVAL =~ ^[0-9]+(\.[0-9]+)?$ ]] || die "INTERVAL must be a number of seconds"
if [[ ! $LOSS_PCT =~ ^[0-9]+$ ]] || ((LOSS_PCT > 100)); then
    die "LOSS_PCT must be 0 to 100, not '$LOSS_PCT'"
fi
[[ -x $HOPSCOPE ]] || die "no program at $HOPSCOPE: build it first (cmake --build --preset default)"
[[ -r $GEO_DB ]] || die "no database at $GEO_DB (set GEO_DB)"

# Tools of this benchmark alone, which the tests do not need.
wanted=()
command -v vde_switch >/dev/null && command -v wirefilter >/dev/null || wanted+=(vde2)
command -v ping >/dev/null || wanted+=(iputils-ping)
[[ $MODE == check ]] || command -v scamper >/dev/null || wanted+=(scamper)
if ((${#wanted[@]})); then
    if [[ ${NO_INSTALL:-} == 1 ]] || ! command -v apt-get >/dev/null; then
        echo "delayed_chain: missing Debian packages ${wanted[*]} (not installing them)" >&2
    else
        echo "delayed_chain: installing the Debian packages this benchmark uses: ${wanted[*]}" >&2
        DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${wanted[@]}" \
            >&2 || echo "delayed_chain: could not install them" >&2
    fi
fi
needed=(ip sysctl nft chrt vde_switch wirefilter ping mtr-packet /usr/bin/time)
[[ $MODE == check ]] || needed+=(traceroute mtr)
for tool in "${needed[@]}"; do
    command -v "$tool" >/dev/null || die "needs $tool"
done
[[ $MODE == check ]] || command -v scamper >/dev/null \
    || echo "delayed_chain: no scamper; its row is left out" >&2

prefix="hsdelay-$$-"
run_dir=/tmp/hsdelay-$$
names=("${prefix}client")
for ((r = 1; r <= ROUTERS; ++r)); do
    names+=("${prefix}r$r")
done
names+=("${prefix}dest")

# stop_pidfile FILE: ends the emulator whose id FILE holds, if it is still one of ours, waits
# until it has gone and, when it is this shell's child, reaps it.
stop_pidfile() {
    local pid tries state
    pid=$(cat "$1" 2>/dev/null) || return 0
    [[ $pid =~ ^[0-9]+$ ]] || return 0
    case $(cat "/proc/$pid/comm" 2>/dev/null) in
    vde_switch | wirefilter) ;;
    *) return 0 ;;
    esac
    kill "$pid" 2>/dev/null || return 0
    for ((tries = 0; tries < 100; ++tries)); do
        state=$(awk '{ print $3 }' "/proc/$pid/stat" 2>/dev/null) || break
        [[ $state == Z ]] && break
        sleep 0.01
    done
    ((tries < 100)) || kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

remove_run() {
    local dir=$1 pidfile name pid
    for pidfile in "$dir"/*.pid; do
        [[ -e $pidfile ]] && stop_pidfile "$pidfile"
    done
    for name in "${@:2}"; do
        [[ -e /run/netns/$name ]] || continue
        # A tool still running in the namespace, say an mtr-packet left by a killed trace.
        for pid in $(ip netns pids "$name" 2>/dev/null); do
            kill "$pid" 2>/dev/null || true
        done
        ip netns del "$name" 2>/dev/null || echo "could not remove namespace $name" >&2
    done
    rm -rf "$dir"
}

cleanup() {
    remove_run "$run_dir" "${names[@]}"
}
trap cleanup EXIT
trap 'on_signal 130' INT
trap 'on_signal 143' TERM

# What a run of this script left when it was killed before it could clean up.
for leftover in /run/netns/hsdelay-* /tmp/hsdelay-[0-9]*; do
    [[ -e $leftover ]] || continue
    owner=${leftover##*/hsdelay-}
    owner=${owner%%-*}
    if [[ $owner =~ ^[0-9]+$ ]] && ! kill -0 "$owner" 2>/dev/null; then
        if [[ $leftover == /tmp/* ]]; then
            remove_run "$leftover"
        else
            remove_run /nonexistent "${leftover#/run/netns/}"
        fi
    fi
done

mkdir -m 700 "$run_dir"
last=$((ROUTERS + 1))
DEST=$(host "$ROUTERS" 2)
export DEST

for name in "${names[@]}"; do
    ip netns add "$name"
done

drop_time_exceeded="table inet hsdelay {
  chain output {
    type filter hook output priority 0; policy accept;
    icmp type time-exceeded drop
  }
}"
lose_time_exceeded="table inet hsdelay {
  chain output {
    type filter hook output priority 0; policy accept;
    icmp type time-exceeded numgen random mod 100 < $LOSS_PCT drop
  }
}"

# The emulators run as this shell's children, so that it reaps them, each in a session of its
# own, where Ctrl+C does not reach it. Their consoles read a pipe that never ends.
mkfifo "$run_dir/console"
exec {console}<>"$run_dir/console"
emulate() {
    local pidfile=$1
    shift
    setsid ip netns exec "$@" <&"$console" >/dev/null 2>>"$run_dir/emulators.err" &
    echo $! >"$pidfile"
}

# Link i: a hub on the tap hs-prev of node i + 1, and a wirefilter from that hub to the tap
# hs-next of node i, which it makes in node i's namespace. The taps exist while they run.
for ((link = 0; link < last; ++link)); do
    sock=$run_dir/link$link
    emulate "$sock.hub.pid" "${names[link + 1]}" chrt -f 20 vde_switch --hub -t hs-prev -s "$sock"
    for ((tries = 0; tries < 200; ++tries)); do
        [[ -S $sock/ctl ]] && break
        sleep 0.01
    done
    [[ -S $sock/ctl ]] || die "the hub of link $link did not start: $(cat "$run_dir/emulators.err")"
    emulate "$sock.wire.pid" "${names[link]}" chrt -f 20 wirefilter -N -v "$sock:tap://hs-next" \
        -d "${DELAYS[link]}+${JITTERS[link]}U"
done

for ((node = 0; node <= last; ++node)); do
    name=${names[node]}
    for ((tries = 0; tries < 200; ++tries)); do
        missing=0
        ((node > 0)) && ! ip -n "$name" link show hs-prev >/dev/null 2>&1 && missing=1
        ((node < last)) && ! ip -n "$name" link show hs-next >/dev/null 2>&1 && missing=1
        ((missing)) || break
        sleep 0.01
    done
    ((missing == 0)) || die "the taps of $name did not appear: $(cat "$run_dir/emulators.err")"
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
    for ((link = 0; link < last; ++link)); do
        if ((link < node - 1)); then
            commands+="route add $(host "$link" 0)/30 via $(host $((node - 1)) 1) dev hs-prev"$'\n'
        elif ((link > node)); then
            commands+="route add $(host "$link" 0)/30 via $(host "$node" 2) dev hs-next"$'\n'
        fi
    done
    ip -n "$name" -batch - <<<"$commands"
    ((node == SILENT_HOP)) && ip netns exec "$name" nft -f - <<<"$drop_time_exceeded"
    ((node == LOSSY_HOP)) && ip netns exec "$name" nft -f - <<<"$lose_time_exceeded"
done

echo "chain: client $(host 0 1) -> $ROUTERS routers -> destination $DEST" \
    "(namespaces ${prefix}*, $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg))"

# The round trips are checked with ping before anything is measured: an emulator that lags
# would make every figure wrong.
client=${names[0]}
printf '  %-4s %-15s %8s %6s %22s\n' hop address "set ms" model "ping min/avg/max ms"
bad=0
for ((k = 1; k <= last; ++k)); do
    address=$(host $((k - 1)) 2)
    # The first answers wait for the neighbours to be resolved, one link after another.
    spawn ip netns exec "$client" ping -n -q -c 3 -i 0.2 -W 3 "$address" >/dev/null 2>&1 || true
    spawn ip netns exec "$client" ping -n -q -c 20 -i 0.05 -W 2 "$address" >"$run_dir/ping" \
        || true
    summary=$(tail -n 1 "$run_dir/ping")
    set_ms=$(set_rtt "$k")
    # wirefilter's whole-millisecond draws make a varied link half a millisecond short each way.
    spread=0
    model_ms=$set_ms
    for ((i = 0; i < k; ++i)); do
        spread=$((spread + 2 * JITTERS[i]))
        ((JITTERS[i] > 0)) && model_ms=$((model_ms - 1))
    done
    read -r lo avg hi < <(awk -F'[ /]' '/^rtt/ { print $7, $8, $9 }' <<<"$summary")
    # Off when the mean misses that by more than 1 ms and 3 % of the round trip set.
    off=
    if [[ -z ${avg:-} ]] || awk -v a="$avg" -v m="$model_ms" -v s="$set_ms" \
        'BEGIN { d = a - m; if (d < 0) d = -d; exit !(d > 1 + 0.03 * s) }'; then
        bad=1
        off="  <- off"
    fi
    printf '  %-4s %-15s %5s±%-3s %6s %22s%s\n' "$k" "$address" "$set_ms" "$spread" "$model_ms" \
        "${lo:-?}/${avg:-?}/${hi:-?}" "$off"
done
((bad == 0)) || die "the round trips are not those set (a loaded machine?); nothing measured"

if [[ $MODE == run ]]; then
    spawn ip netns exec "$client" "$@" {console}>&-
else
    spawn ip netns exec "$client" "$BASH" "$here/$(basename "${BASH_SOURCE[0]}")" --inside \
        {console}>&-
fi
