// The one table of effects: a row per effect holds everything about it (its
// command and menu text, the title its picture shows while it runs, the
// depths it changes, the name undo gives its change, its function).  The
// Effects menu and the effect commands are made from the rows: adding an
// effect is its source file and one row here.
#pragma once

#include "platform/bitmap.h"

#include <memory>
#include <span>

namespace effects {

// The bit of a picture depth (1, 4, 8 or 24) in EffectRow::depths.
constexpr unsigned depthBit(int depth) { return depth == 1 ? 1u : depth == 4 ? 2u : depth == 8 ? 4u : 8u; }
inline constexpr unsigned kPaletteDepths = depthBit(1) | depthBit(4) | depthBit(8);

struct EffectRow {
    int command;                // the Effects menu's command
    const char *menuText;       // "Sine~wave": "~" before the mnemonic
    const char *applyingText;   // the picture's title while it runs ("Applying sinewave...")
    const char *stepName;       // undo's name for the change ("Sinewave"); nullptr: it cannot be undone
    unsigned depths;            // depthBit() of each depth it changes; other pictures stay as they are
    // Makes a copy of a frame its new pels, in place (any thread); false
    // when it did not change it.
    bool (*apply)(platform::Bitmap &pixels);
};

// The program's effects, in menu order.
std::span<const EffectRow> effectRegistry();
// The row of a command in `rows`; nullptr if none.
const EffectRow *effectRow(int command, std::span<const EffectRow> rows = effectRegistry());

}  // namespace effects
