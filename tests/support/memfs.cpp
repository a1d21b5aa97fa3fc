/*
 * Supplies the library's file routines from byte vectors in memory or from the host's system
 * calls, whichever install function ran last. In memory, a handle leads through g_open to a name
 * and position, and the name leads through g_files to the bytes. These tables, the counters and
 * the write budget are globals, so state carries over between tests until clear or install runs.
 */
#include "memfs.h"

#include "vlqim.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <memory>

namespace memfs {
namespace {

// Keeps the name, not the bytes, so a handle follows whatever is now stored under it: after put it
// reads the new content, after remove its reads return -1.
struct OpenFile {
    std::string name;
    long pos = 0;
};

std::map<std::string, std::shared_ptr<std::vector<uint8_t>>> g_files;
std::map<int, OpenFile> g_open;
// Only counts up, even across clear, so a stale handle does not match a newer one.
int g_next_fd = 100;
Counters g_counters;
size_t g_write_budget = SIZE_MAX;

std::vector<uint8_t> *file_of(int fd) {
    auto it = g_open.find(fd);
    if (it == g_open.end()) return nullptr;
    auto f = g_files.find(it->second.name);
    return f == g_files.end() ? nullptr : f->second.get();
}

int mem_open(const char *fn, int) {
    // Counted before the lookup, so failed opens are included.
    ++g_counters.open;
    if (!g_files.count(fn)) return -1;
    g_open[g_next_fd] = {fn, 0};
    return g_next_fd++;
}

int mem_create(const char *fn, int) {
    ++g_counters.create;
    // An existing name gets a new empty vector, which truncates the file.
    g_files[fn] = std::make_shared<std::vector<uint8_t>>();
    g_open[g_next_fd] = {fn, 0};
    return g_next_fd++;
}

int mem_close(int fd) {
    ++g_counters.close;
    return g_open.erase(fd) ? 0 : -1;
}

long mem_lseek(int fd, long pos, int whence) {
    ++g_counters.lseek;
    auto it = g_open.find(fd);
    std::vector<uint8_t> *f = file_of(fd);
    // A null result also covers an unknown handle, so the iterator is not dereferenced until this
    // check has passed.
    if (!f) return -1;
    long base = whence == 0 ? 0 : whence == 1 ? it->second.pos : whence == 2 ? long(f->size()) : -1;
    if (base < 0) return -1;
    // Tested before adding, because signed overflow is undefined; base is not negative here, so
    // only a positive pos can overflow.
    if (pos > 0 && base > LONG_MAX - pos) return -1;
    const long to = base + pos;
    if (to < 0) return -1;
    it->second.pos = to;
    return to;
}

int mem_read(int fd, void *buf, int len) {
    ++g_counters.read;
    auto it = g_open.find(fd);
    std::vector<uint8_t> *f = file_of(fd);
    if (!f || len < 0) return -1;
    const long size = long(f->size());
    // A seek may leave the position past the end; without this return the remaining length below
    // would be negative.
    if (it->second.pos >= size) return 0;
    const long n = std::min<long>(len, size - it->second.pos);
    std::memcpy(buf, f->data() + it->second.pos, size_t(n));
    it->second.pos += n;
    return int(n);
}

int mem_write(int fd, const void *buf, int len) {
    ++g_counters.write;
    auto it = g_open.find(fd);
    std::vector<uint8_t> *f = file_of(fd);
    if (!f || len < 0) return -1;
    size_t n = size_t(len);
    // With a budget of 10, a 16-byte write stores and returns 10, and the next one returns 0.
    if (n > g_write_budget) n = g_write_budget;
    // SIZE_MAX marks no limit and must not be counted down, or it would turn into a finite budget.
    if (g_write_budget != SIZE_MAX) g_write_budget -= n;
    const size_t end = size_t(it->second.pos) + n;
    // Growing fills any gap left by a seek with zeros; overwriting inside the file keeps its
    // length.
    if (f->size() < end) f->resize(end);
    if (n) std::memcpy(f->data() + it->second.pos, buf, n);  // an empty file has no data()
    it->second.pos = long(end);
    return int(n);
}

int host_open(const char *fn, int mode) {
    int flags = (mode & QIM_O_WRONLY) ? O_WRONLY : O_RDONLY;
    if (mode & QIM_O_CREAT) flags |= O_CREAT;
    if (mode & QIM_O_TRUNC) flags |= O_TRUNC;
    // The permission bits matter only when O_CREAT is set.
    return ::open(fn, flags, 0644);
}
int host_create(const char *fn, int mode) { return host_open(fn, mode | QIM_O_CREAT | QIM_O_TRUNC); }
int host_close(int fd) { return ::close(fd); }
long host_lseek(int fd, long pos, int whence) { return long(::lseek(fd, pos, whence)); }
int host_read(int fd, void *buf, int len) { return int(::read(fd, buf, size_t(len))); }
int host_write(int fd, const void *buf, int len) { return int(::write(fd, buf, size_t(len))); }

}  // namespace

void install() {
    clear();
    qim_io_setup(mem_open, mem_create, mem_close, mem_lseek, mem_read, mem_write);
}

void install_host() {
    qim_io_setup(host_open, host_create, host_close, host_lseek, host_read, host_write);
}

void put(const std::string &name, std::vector<uint8_t> bytes) {
    g_files[name] = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
}
void put(const std::string &name, const std::string &bytes) {
    put(name, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}
// The pointer stays owned by the file table: replacing, recreating or removing that file, or
// calling clear, leaves it dangling.
const std::vector<uint8_t> *get(const std::string &name) {
    auto it = g_files.find(name);
    return it == g_files.end() ? nullptr : it->second.get();
}
bool exists(const std::string &name) { return g_files.count(name) != 0; }
void remove(const std::string &name) { g_files.erase(name); }

void clear() {
    g_files.clear();
    g_open.clear();
    g_counters = {};
    g_write_budget = SIZE_MAX;
}

const Counters &counters() { return g_counters; }
void reset_counters() { g_counters = {}; }
void set_write_budget(size_t n) { g_write_budget = n; }
// Counts memory handles only; host descriptors are not tracked.
int open_handles() { return int(g_open.size()); }

}  // namespace memfs
