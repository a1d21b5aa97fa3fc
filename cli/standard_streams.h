// Standard input and output as a picture file, netpbm-style: the name `-`
// with the format's extension (`-.ppm`, `-.gif`), since the extension is
// what chooses the format.
#pragma once

#include <cstdint>
#include <string>

namespace cli {

// True for `-` and `-.EXT`.
bool is_standard_stream(const std::string &fn);

// A handle for reading standard input from its start.  Input that cannot
// seek (a pipe, a terminal) is taken in whole first, at most `max_bytes` of
// it, and every later call hands out that copy again.  -1, with the reason
// reported, on failure.
int open_standard_input(const std::string &fn, uint64_t max_bytes);

// Why format ft cannot be written to standard output (its writer seeks
// back in the file, or writes a companion file beside it); nullptr when it
// can.
const char *standard_output_refusal(int ft);

}  // namespace cli
