// The Effects menu: a command for each effect row, queued for the effects
// thread.
#include "shell/commands/commands.h"

#include "pictures/history.h"
#include "pictures/workers.h"
#include "shell/shell.h"
#include "support/person.h"

namespace vendrel {

namespace {

// An effect that would be undone (it names its step) on a frame too big for
// the picture's history, which then could not take it back.
bool tooBigToUndo(const effects::EffectRow &row, const Picture &p) {
    const History *h = p.history();
    return row.stepName && h && p.currentBitmap() && p.currentBitmap()->byteCount() > h->budget();
}

// A picture whose save or effect still runs takes no effect, without a beep.
// One that could not be taken back is asked about first.
void effect(const CommandCall &c) {
    if (c.picture->busy()) return;
    const effects::EffectRow *row = effects::effectRow(c.id, c.shell.effectRows());
    if (!row) return;
    if (row->depths & effects::depthBit(c.picture->depth()) && tooBigToUndo(*row, *c.picture)) {
        QString name = QString::fromUtf8(row->menuText);
        name.remove(QLatin1Char('~'));
        if (!person().confirm(c.shell.mainWindowWidget(), name,
                              QStringLiteral("%1 cannot be undone on %2: it is too big for the undo history. Apply it?")
                                  .arg(name, c.picture->fileName())))
            return;
    }
    c.shell.queueEffect(*c.picture, c.id);
}

}  // namespace

std::vector<CommandRow> effectCommands(std::span<const effects::EffectRow> effects) {
    std::vector<CommandRow> rows;
    for (const effects::EffectRow &row : effects) rows.push_back({row.command, NeedsPicture, effect});
    return rows;
}

}  // namespace vendrel
