#include "safe_save.h"

#include "vlqim.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace safe_save {

namespace {

// One file of a save in progress.  The signal handler reads the scratch
// path of every slot whose `live` is set, so the slots are plain fixed
// arrays.  A slot belongs to one Save (`owner`) from its file's creation
// until the save ends; only the owner's thread touches it then (the library
// calls the file routines on the thread that called it).
struct Slot {
    std::atomic<const Save *> owner;
    uint64_t created;            // order of creation among all saves' files
    volatile sig_atomic_t live;  // the scratch file exists
    int fd;                      // its handle until closed, else -1
};

// A slot's two paths, apart from the slots: every file routine call and
// every save's end look through all the slots, which so stay in one page
// (with the paths inside them, the 64 slots took 64 pages, each a page
// fault at a process's first save).
struct SlotPaths {
    char scratch[PATH_MAX];
    char target[PATH_MAX];
};

// A picture and its companions are two files today; saves on several
// threads at once share the slots.
constexpr int kSlots = 64;
// Constant-initialized (all zero, in .bss): no start-up code touches the
// half megabyte of paths, whose pages stay unmapped until a save uses them.
constinit Slot g_slots[kSlots]{};
constinit SlotPaths g_slot_paths[kSlots]{};

char *scratch_of(const Slot &s) { return g_slot_paths[&s - g_slots].scratch; }
char *target_of(const Slot &s) { return g_slot_paths[&s - g_slots].target; }
std::mutex g_claim_mutex;  // taking a free slot
uint64_t g_created = 0;    // under g_claim_mutex
std::atomic<bool> g_cancelled{false};
// The save open on this thread, whose files the library's creates become.
thread_local Save *t_save = nullptr;
thread_local int t_error = 0;  // of this thread's save

constexpr int kSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGABRT,
                            SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGXFSZ};

void note_error(int err) {
    if (t_error == 0) t_error = err;
}

// Keeps the signals that remove scratch files away while a slot changes, so
// that a scratch file is never on disk without being in a live slot.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t set;
        sigemptyset(&set);
        for (int s : kSignals) sigaddset(&set, s);
        pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

private:
    sigset_t old_;
};

int host_flags(int mode) {
    int flags = O_RDONLY;
    if ((mode & QIM_O_WRONLY) && (mode & QIM_O_RDONLY)) flags = O_RDWR;
    else if (mode & QIM_O_WRONLY) flags = O_WRONLY;
    if (mode & QIM_O_CREAT) flags |= O_CREAT;
    if (mode & QIM_O_TRUNC) flags |= O_TRUNC;
    return flags | O_CLOEXEC;
}

// The slot of this thread's save that holds handle fd.
Slot *slot_of(int fd) {
    if (fd < 0 || !t_save) return nullptr;
    for (Slot &s : g_slots)
        if (s.owner.load(std::memory_order_acquire) == t_save && s.live && s.fd == fd) return &s;
    return nullptr;
}

Slot *claim_slot() {
    std::lock_guard<std::mutex> hold(g_claim_mutex);
    for (Slot &s : g_slots)
        if (!s.owner.load(std::memory_order_relaxed)) {
            s.fd = -1;
            s.live = 0;
            s.created = ++g_created;
            s.owner.store(t_save, std::memory_order_release);
            return &s;
        }
    return nullptr;
}

void release_slot(Slot &s) { s.owner.store(nullptr, std::memory_order_release); }

bool copy_path(char *to, const std::string &from) {
    if (from.size() >= PATH_MAX) return false;
    std::memcpy(to, from.c_str(), from.size() + 1);
    return true;
}

std::string folder_of(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string base_of(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// 0 when the target is absent or may be replaced, else why not.
int target_refusal(const char *target, struct stat *st, bool *exists) {
    *exists = false;
    if (::stat(target, st) != 0) return errno == ENOENT ? 0 : errno;
    *exists = true;
    return replace_refusal(*st, ::geteuid());
}

// ---- the writer a scratch name records ---------------------------------------

constexpr char kWriterMark = '~';

// This host, as 8 hexadecimal digits of a hash of its name.
uint32_t host_tag() {
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    uint32_t h = 2166136261u;  // FNV-1a
    for (const char *p = name; *p; ++p) h = (h ^ uint8_t(*p)) * 16777619u;
    return h;
}

// The start time of process `pid` in clock ticks after boot (field 22 of
// /proc/PID/stat); 0 when it cannot be read.
unsigned long long start_time_of(long pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char buf[1024];
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) return 0;
    buf[n] = 0;
    // The command name (field 2) may hold blanks and parentheses: count
    // from the last ')'.
    const char *p = std::strrchr(buf, ')');
    if (!p) return 0;
    for (int field = 2; field < 22 && *p; ++p)
        if (*p == ' ') ++field;
    return std::strtoull(p, nullptr, 10);
}

// "~HOST-PID-START-" of this process (made again in a forked child), one
// copy a thread, since saves on several threads run at once.
const char *writer_stamp() {
    thread_local char stamp[64];
    thread_local long made_for = 0;
    const long pid = long(::getpid());
    if (made_for != pid) {
        std::snprintf(stamp, sizeof stamp, "%c%08x-%ld-%llu-", kWriterMark, host_tag(), pid, start_time_of(pid));
        made_for = pid;
    }
    return stamp;
}

// True when `name` is a scratch name of a writer on this host that has
// ended: a process id that no process has, or has with another start time.
bool written_by_gone_writer(const char *name) {
    if (name[0] != '.') return false;
    const char *mark = std::strrchr(name, kWriterMark);
    if (!mark || mark == name + 1 || mark[-1] != '.') return false;
    unsigned host = 0;
    long pid = 0;
    unsigned long long start = 0;
    int used = 0;
    if (std::sscanf(mark + 1, "%8x-%ld-%llu-%n", &host, &pid, &start, &used) != 3 || used == 0) return false;
    const char *letters = mark + 1 + used;
    if (std::strlen(letters) != 6 || host != host_tag() || pid <= 0) return false;
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH) return true;
    const unsigned long long now = start_time_of(pid);
    return now != 0 && start != 0 && now != start;  // unreadable: taken as alive
}

// Six letters that make a scratch name unlikely to be taken already.
void scratch_suffix(char *out) {
    static std::atomic<uint64_t> counter{0};
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    uint64_t x = uint64_t(ts.tv_nsec) ^ uint64_t(ts.tv_sec) << 30 ^ uint64_t(::getpid()) << 20 ^ counter++ << 40;
    x = (x ^ (x >> 31)) * 0x9E3779B97F4A7C15ull;  // mix, so neighbours differ in every letter
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int i = 0; i < 6; ++i, x /= 62) out[i] = kLetters[x % 62];
    out[6] = 0;
}

int create_scratch_in(Slot *slot, const char *fn, int mode) {
    const std::string target = resolve_links(fn);
    struct stat st{};
    bool exists = false;
    if (const int refusal = target_refusal(target.c_str(), &st, &exists)) {
        note_error(refusal);
        errno = refusal;
        return -1;
    }
    remove_stale_scratch_files(folder_of(target));
    const std::string stem = folder_of(target) + "/." + base_of(target) + "." + writer_stamp();
    if (!copy_path(target_of(*slot), target) || stem.size() + 7 > PATH_MAX) {
        note_error(ENAMETOOLONG);
        errno = ENAMETOOLONG;
        return -1;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        SignalsHeld held;
        std::memcpy(scratch_of(*slot), stem.c_str(), stem.size());
        scratch_suffix(scratch_of(*slot) + stem.size());
        // 0666 lets the umask decide a new file's mode; an existing target's
        // mode is kept.
        const int fd = ::open(scratch_of(*slot), host_flags(mode) | O_CREAT | O_EXCL, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            const int err = errno;
            note_error(err);
            errno = err;
            return -1;
        }
        if (exists) ::fchmod(fd, st.st_mode & 07777);
        slot->fd = fd;
        slot->live = 1;
        return fd;
    }
    note_error(EEXIST);
    errno = EEXIST;
    return -1;
}

int create_scratch(const char *fn, int mode) {
    Slot *slot = claim_slot();
    if (!slot) {
        note_error(EMFILE);
        errno = EMFILE;
        return -1;
    }
    const int fd = create_scratch_in(slot, fn, mode);
    if (fd < 0) {
        const int err = errno;
        release_slot(*slot);
        errno = err;
    }
    return fd;
}

int hook_open(const char *fn, int mode) { return ::open(fn, host_flags(mode)); }

int hook_create(const char *fn, int mode) {
    if (t_save) return create_scratch(fn, mode);
    return ::open(fn, host_flags(mode | QIM_O_CREAT | QIM_O_TRUNC), 0666);
}

int hook_close(int fd) {
    Slot *slot = slot_of(fd);
    if (!slot) return ::close(fd);
    slot->fd = -1;
    // The data reaches the disk before the rename can make it the user's
    // file; otherwise a crash soon after could leave an empty file.
    int rc = ::fdatasync(fd) == 0 ? 0 : -1;
    if (rc != 0) note_error(errno);
    if (::close(fd) != 0 && rc == 0) {
        note_error(errno);
        rc = -1;
    }
    return rc;
}

long hook_lseek(int fd, long pos, int whence) { return long(::lseek(fd, off_t(pos), whence)); }

int hook_read(int fd, void *buf, int len) { return len < 0 ? -1 : int(::read(fd, buf, size_t(len))); }

int hook_write(int fd, const void *buf, int len) {
    if (len < 0) return -1;
    Slot *slot = slot_of(fd);
    if (!slot) return int(::write(fd, buf, size_t(len)));
    if (g_cancelled.load()) {
        note_error(ECANCELED);
        errno = ECANCELED;
        return -1;
    }
    const ssize_t n = ::write(fd, buf, size_t(len));
    if (n < 0) note_error(errno);
    return int(n);
}

void remove_scratch(Slot &s) {
    {
        SignalsHeld held;
        if (s.fd >= 0) ::close(s.fd);
        s.fd = -1;
        if (s.live) ::unlink(scratch_of(s));
        s.live = 0;
    }
    release_slot(s);
}

// The slots of this thread's save.
template <typename Visit> void for_each_slot_of_this_save(Visit visit) {
    for (Slot &s : g_slots)
        if (s.owner.load(std::memory_order_acquire) == t_save) visit(s);
}

extern "C" void on_fatal_signal(int sig) {
    const int saved = errno;
    for (Slot &s : g_slots)
        if (s.live) ::unlink(scratch_of(s));
    errno = saved;
    // The handler was reset on entry (SA_RESETHAND): the signal, raised again,
    // ends the process as it would have without us once we return.
    ::raise(sig);
}

}  // namespace

void install() {
    static std::once_flag once;
    std::call_once(once, [] { qim_io_setup(hook_open, hook_create, hook_close, hook_lseek, hook_read, hook_write); });
}

void remove_scratch_files_on_signals() {
    struct sigaction sa{};
    sa.sa_handler = on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    for (int s : kSignals) sigaddset(&sa.sa_mask, s);
    sa.sa_flags = SA_RESETHAND;
    for (int s : kSignals) {
        struct sigaction old{};
        // A signal the caller's parent ignored stays ignored (as nohup wants).
        if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(s, &sa, nullptr);
    }
}

void cancel_saves() noexcept { g_cancelled.store(true); }
bool saves_cancelled() noexcept { return g_cancelled.load(); }
void allow_saves() noexcept { g_cancelled.store(false); }

int remove_stale_scratch_files(const std::string &folder) {
    DIR *d = ::opendir(folder.c_str());
    if (!d) return 0;
    int removed = 0;
    while (const dirent *e = ::readdir(d)) {
        if (!written_by_gone_writer(e->d_name)) continue;
        const std::string path = folder + "/" + e->d_name;
        struct stat st{};
        // Only a regular file of our own user: never a folder, nor another's.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        if (::unlink(path.c_str()) == 0) ++removed;
    }
    ::closedir(d);
    return removed;
}

std::string reason_text(int err) {
    switch (err) {
    case kIsFifo: return "is a FIFO, not a regular file";
    case kIsDevice: return "is a device, not a regular file";
    case kIsSocket: return "is a socket, not a regular file";
    case kIsOther: return "is not a regular file";
    default: return std::strerror(err);
    }
}

int not_regular_reason(const struct stat &st) {
    if (S_ISREG(st.st_mode)) return 0;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (S_ISFIFO(st.st_mode)) return kIsFifo;
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return kIsDevice;
    if (S_ISSOCK(st.st_mode)) return kIsSocket;
    return kIsOther;
}

int replace_refusal(const struct stat &st, uid_t euid) {
    if (const int reason = not_regular_reason(st)) return reason;
    if (st.st_uid != euid || !(st.st_mode & S_IWUSR)) return EACCES;
    return 0;
}

std::string resolve_links(const std::string &name) {
    std::string path = name;
    for (int depth = 0; depth < 40; ++depth) {
        char buf[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
        if (n < 0) return path;  // no link (or none there): this is the file
        const std::string link(buf, size_t(n));
        path = link[0] == '/' ? link : folder_of(path) + "/" + link;
    }
    return name;
}

Save::Save() {
    install();
    // One save at a time on a thread (the library's files go to it).
    if (t_save) std::abort();
    t_save = this;
    t_error = 0;
}

Save::~Save() {
    for_each_slot_of_this_save([](Slot &s) { remove_scratch(s); });
    t_save = nullptr;
}

bool Save::commit() {
    if (t_error != 0) return false;
    for_each_slot_of_this_save([](Slot &s) {
        if (s.live && s.fd >= 0) hook_close(s.fd);
    });
    // Every target is checked before any is replaced, so that a refused
    // picture does not leave a new companion beside the old picture.
    for_each_slot_of_this_save([](Slot &s) {
        if (!s.live) return;
        struct stat st{};
        bool exists = false;
        if (const int refusal = target_refusal(target_of(s), &st, &exists)) note_error(refusal);
    });
    if (t_error != 0) return false;
    // Companions first: the picture, created first, is replaced last.
    std::vector<Slot *> mine;
    for_each_slot_of_this_save([&](Slot &s) {
        if (s.live) mine.push_back(&s);
    });
    std::sort(mine.begin(), mine.end(), [](const Slot *a, const Slot *b) { return a->created > b->created; });
    for (Slot *slot : mine) {
        Slot &s = *slot;
        SignalsHeld held;
        if (::rename(scratch_of(s), target_of(s)) != 0) {
            note_error(errno);
            return false;
        }
        s.live = 0;
        // The new name reaches the disk too (where the folder can be synced).
        const int folder = ::open(folder_of(target_of(s)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            ::fsync(folder);
            ::close(folder);
        }
    }
    return true;
}

int Save::error() const { return t_error; }

}  // namespace safe_save
