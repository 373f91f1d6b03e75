#!/bin/sh
# Synthesises Hopscope's end-of-trace sound, a short struck gong, with sox.
# Run by hand, never from the build:  sh tools/make_gong.sh [OUT.wav]
# (default resources/sounds/EndGong.wav). Mono, 16-bit, 22050 Hz, 2.6 seconds.
#
# A gong's partials are not whole multiples of its lowest one, and the higher ones die away
# sooner: each partial below is a sine with its own exponential decay, two of them detuned a
# little against a neighbour so that the tone beats. A short burst of filtered noise is the
# strike of the mallet (sox -R keeps the noise, and so the file, the same from run to run).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
out=${1:-"$here/../resources/sounds/EndGong.wav"}
rate=22050
length=2.6
base=174

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# partial NAME RATIO GAIN_DB DECAY: a sine at RATIO x base that has fallen by about 100 dB
# after DECAY seconds (sox's logarithmic fade); the mix pads the shorter ones with silence.
partial() {
    freq=$(awk "BEGIN { printf \"%.2f\", $base * $2 }")
    sox -R -n -r "$rate" -c 1 -b 16 "$work/$1.wav" \
        synth "$4" sine "$freq" fade l 0.004 "$4" "$4" gain "$3"
}

partial p1 1.000   0 6.5
partial p2 1.006  -4 6.0
partial p3 1.470  -3 5.0
partial p4 2.090  -6 3.6
partial p5 2.103  -9 3.4
partial p6 2.560  -9 2.8
partial p7 2.980 -11 2.2
partial p8 3.730 -14 1.6
partial p9 4.620 -17 1.2
partial q1 5.910 -19 0.9
partial q2 7.340 -21 0.7
partial q3 9.120 -24 0.5

sox -R -n -r "$rate" -c 1 -b 16 "$work/strike.wav" \
    synth 0.09 pinknoise fade q 0.002 0.09 0.085 lowpass 1800 gain -14

sox -R -m "$work"/p?.wav "$work"/q?.wav "$work/strike.wav" -r "$rate" -c 1 -b 16 "$work/mix.wav"
sox -R "$work/mix.wav" -r "$rate" -c 1 -b 16 "$work/room.wav" reverb 25 50 40 trim 0 "$length"
sox -R "$work/room.wav" -r "$rate" -c 1 -b 16 "$out" norm -3 fade t 0 "$length" 0.35
