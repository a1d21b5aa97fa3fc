// Memory-backed file routines for the library: files are byte vectors kept by
// name.  Install them with memfs::install(); memfs::install_host() puts back
// routines equivalent to the library's defaults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace memfs {

struct Counters {
    int open = 0, create = 0, close = 0, lseek = 0, read = 0, write = 0;
};

void install();       // memory routines (and a fresh, empty file set)
void install_host();  // the host's own open/close/lseek/read/write

void put(const std::string &name, std::vector<uint8_t> bytes);
void put(const std::string &name, const std::string &bytes);
// nullptr when there is no such file.
const std::vector<uint8_t> *get(const std::string &name);
bool exists(const std::string &name);
void remove(const std::string &name);
void clear();  // removes every file and resets counters and limits

const Counters &counters();
void reset_counters();

// After `n` more bytes have been written (over all files), writes come back
// short; SIZE_MAX (the default) means no limit.
void set_write_budget(size_t n);
// Number of handles currently open.
int open_handles();

}  // namespace memfs
