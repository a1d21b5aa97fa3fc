// Splitting a picture's rows into bands that threads work on side by side.
#ifndef VENDREL_EFFECTS_BANDS_H
#define VENDREL_EFFECTS_BANDS_H

#include <cstdint>
#include <functional>

namespace effects {

// Threads an effect uses on a picture of this many pixels when the caller
// asks for `requested` (0: the machine's cores, at most 8, and one thread
// for pictures below about a megapixel, where starting threads costs more
// than it saves).
int threadsFor(uint64_t pixels, int requested);

// Calls work(firstRow, endRow) for consecutive bands that cover rows
// 0 .. rows - 1, on up to `threads` threads (the calling thread takes one
// band).  Every thread is joined before it returns; a thread that cannot be
// started leaves its band to the calling thread.
void forEachBand(int rows, int threads, const std::function<void(int, int)> &work);

}  // namespace effects

#endif
