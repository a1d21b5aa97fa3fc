/*
 * Passes each tone to the installed handler, or rings the desktop bell when there is none.
 */
#include "support/beep.h"

#include <QApplication>

namespace vendrel {

namespace {
std::function<void(int, int)> &handler() {
    // Built on first use, whatever the order of static initialisation.
    static std::function<void(int, int)> h;
    return h;
}
}  // namespace

void beep(Tone tone) {
    if (handler()) {
        handler()(tone.frequency, tone.durationMs);
        return;
    }
    QApplication::beep();
}

void setBeepHandler(std::function<void(int, int)> h) { handler() = std::move(h); }

}  // namespace vendrel
