#!/bin/sh
# Times `hopscope --import` of a day of one RIPE Atlas measurement from every probe: a JSON array
# of RESULTS traceroute results (default 10,000) of 15 hops and 3 replies each, made here with
# made-up public addresses, then located by the local database and printed as tsv and as JSON
# lines to /dev/null. Prints the wall time and the peak memory (max RSS) of each.
#
# Usage: bench/import_atlas.sh [RESULTS]      Environment: HOPSCOPE (default build/bin/hopscope)
# Needs /usr/bin/time (Debian package time) and awk.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
: "${HOPSCOPE:=$here/../build/bin/hopscope}"
results=${1:-10000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

awk -v results="$results" 'BEGIN {
    srand(7)
    printf "["
    for (p = 0; p < results; p++) {
        if (p > 0) printf ","
        printf "{\"af\":4,\"dst_addr\":\"192.0.2.9\",\"dst_name\":\"example.net\","
        printf "\"src_addr\":\"10.0.%d.%d\",\"proto\":\"UDP\",\"paris_id\":%d,", int(p / 250), p % 250, p % 16
        printf "\"prb_id\":%d,\"msm_id\":5001,\"timestamp\":%d,\"endtime\":%d,", p + 1000, 1797595200 + p, 1797595205 + p
        printf "\"type\":\"traceroute\",\"result\":["
        for (h = 1; h <= 15; h++) {
            if (h > 1) printf ","
            printf "{\"hop\":%d,\"result\":[", h
            for (k = 0; k < 3; k++) {
                if (k > 0) printf ","
                if (rand() < 0.05) { printf "{\"x\":\"*\"}"; continue }
                printf "{\"from\":\"%d.%d.%d.%d\",\"rtt\":%.3f,\"ttl\":%d,\"size\":76}", \
                    62 + 20 * int(rand() * 6), h, p % 250, 1 + int(rand() * 254), h * 3 + rand(), 64 - h
            }
            printf "]}"
        }
        printf "]}"
    }
    printf "]\n"
}' >"$work/atlas.json"
echo "file: $(wc -c <"$work/atlas.json") bytes, $results results"
for format in tsv json; do
    /usr/bin/time -f "--import --format $format: %e s wall, %M KB peak" \
        "$HOPSCOPE" --import "$work/atlas.json" --format "$format" >/dev/null
done
