// The one beep function.  Every refused command and failed device operation
// beeps through it, so that tests can see the beeps.
#pragma once

#include <functional>

namespace vendrel {

// Rings the desktop bell (the frequency and duration are for the observer).
void beep(int frequency, int durationMs);

// Replaces what beep() does, e.g. with a recorder in tests; an empty function
// restores the bell.  Main thread only.
void setBeepHandler(std::function<void(int frequency, int durationMs)> handler);

}  // namespace vendrel
