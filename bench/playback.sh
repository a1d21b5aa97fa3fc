#!/usr/bin/env bash
# Playback of four 4096 x 4096 frames in a 1000 x 800 view: the time of one
# tick of the animation timer (step and repaint) against its 32 ms period,
# at 8 and 24 bits; and the main thread's share of a Smooth on such a
# picture (queueing its snapshot, writing its result back).
set -euo pipefail
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
bench_init --app playback_bench
QT_QPA_PLATFORM=offscreen "$root/$build/bench/playback_bench" "${TICKS:-200}" 2>/dev/null
