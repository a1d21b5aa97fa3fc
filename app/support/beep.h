// The one beep function.  Every refused command and failed device operation
// beeps through it, so that tests can see the beeps.
#pragma once

#include <functional>

namespace vendrel {

// A beep's tone: what an observer hears of it.
struct Tone {
    int frequency;
    int durationMs;
};

// The program's beeps, one for each kind of refusal or failure.
inline constexpr Tone kRefusedTone{1000, 32};        // a command or input refused on a busy or playing picture
inline constexpr Tone kDeviceFailedTone{500, 500};   // a drawing surface that could not be had
inline constexpr Tone kWindowFailedTone{100, 100};   // a window that could not be made
inline constexpr Tone kFillFailedTone{100, 500};     // a flood fill outside the picture or cut short
inline constexpr Tone kPasteOutsideTone{200, 32};    // a pasted bitmap standing outside the view

// Rings the desktop bell (the frequency and duration are for the observer).
void beep(Tone tone);

// Replaces what beep() does, e.g. with a recorder in tests; an empty function
// restores the bell.  Main thread only.
void setBeepHandler(std::function<void(int frequency, int durationMs)> handler);

}  // namespace vendrel
