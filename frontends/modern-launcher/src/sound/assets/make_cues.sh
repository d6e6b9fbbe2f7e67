#!/usr/bin/env bash
# Synthesises the launcher's two sound cues with sox: the selection click (Ogg Vorbis, mono 44100 Hz,
# about 10 ms) and the launch jingle (16-bit stereo WAV at 48000 Hz, 192250 frames). Dither is off
# so that every build makes the same samples.
#
# Usage: make_cues.sh <selection.ogg> <launch.wav>
set -euo pipefail
selection=$1
launch=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The click: a short high sine with a fast quarter-sine fade in and out.
sox -D -n -r 44100 -c 1 -C 3 --comment "Zelvo selection cue, synthesised with sox" "$work/selection.ogg" \
  synth 0.010 sine 1800 fade q 0.001 0.010 0.007

# The jingle: a rising arpeggio of plucked notes 0.27 s apart, each ringing under the next, with a
# little room and the peak at -3 dBFS.
delays=(0 0.27 0.54 0.81)
notes=(C5 E5 G5 C6)
for i in 0 1 2 3; do
  sox -D -n -r 48000 -c 2 -b 16 -e signed-integer "$work/note$i.wav" \
    synth 3.2 pluck "${notes[$i]}" fade q 0.005 3.2 2.4 pad "${delays[$i]}"
done
sox -D -m "$work"/note*.wav -r 48000 -c 2 -b 16 -e signed-integer "$work/launch.wav" \
  reverb 30 trim 0 192250s gain -n -3

mv "$work/selection.ogg" "$selection"
mv "$work/launch.wav" "$launch"
