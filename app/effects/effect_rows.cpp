/*
 * Keeps the effects in a static table and finds a row by its command with a linear search,
 * returning a pointer into the rows given.
 */
#include "effects/effect_rows.h"

#include "effects/effects.h"
#include "resources/commands.h"

namespace effects {

namespace {

// Default arguments are not part of a function's type, so these wrappers fit the one-parameter
// apply pointer.
bool applySinewave(platform::Bitmap &pixels) { return sinewaveInPlace(pixels); }
bool applySmooth(platform::Bitmap &pixels) { return smoothInPlace(pixels); }

const EffectRow kEffects[] = {
    {vendrel::cmd::Sinewave, "Sine~wave", "Applying sinewave...", "Sinewave", depthBit(24), applySinewave},
    {vendrel::cmd::Smooth, "~Smooth", "Applying smooth...", "Smooth", depthBit(24), applySmooth},
};

}  // namespace

std::span<const EffectRow> effectRegistry() { return kEffects; }

const EffectRow *effectRow(int command, std::span<const EffectRow> rows) {
    for (const EffectRow &row : rows)
        if (row.command == command) return &row;
    return nullptr;
}

}  // namespace effects
