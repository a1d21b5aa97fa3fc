# shellcheck shell=bash
# The floor: copying the bytes of the 24-bit picture's pixmap.
section "The floor"
floor "cp of the 48 MB pixmap" "cp plasma.ppm floor.ppm"
floor "cat of the 48 MB pixmap" "cat plasma.ppm > floor.ppm"
