// vlqim batch: many files converted (or reduced) the way convert (or reduce)
// converts one, several at once.  Each file is converted in a process of its
// own, forked from this one, so that a file that fails, or runs out of
// memory, costs only itself, and each output is written through the same
// scratch file and rename as convert's.  The outputs are worked out and
// checked before anything starts: two inputs that would write one output
// are refused, so no two processes ever write one file.
#include "batch_plan.h"
#include "commands.h"
#include "picture_io.h"
#include "reduce_colours.h"
#include "safe_save.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace cli {

const Command kBatchCommand = {
    "batch", "convert or reduce many files, several at once",
    "usage: vlqim batch OUTDIR/%s.FMT (IN... | --from-list FILE | -r DIR) [-j N]\n"
    "                   [-R READ_OPTIONS] [-w WRITE_OPTIONS] [--max-bytes N]\n"
    "                   [--depth 4|8|24] [--to vga|7r8g4b|24:R,G,B] [--by errdiff|halftone]\n\n"
    "Converts every input as vlqim convert does (as vlqim reduce does with --to)\n"
    "into the file the pattern names: %s stands for the input's name without\n"
    "its extension, below DIR with its folders for -r DIR (missing folders are\n"
    "made), and FMT chooses the output format.  Each output is replaced only\n"
    "when it has been written whole.  Two inputs that would write one output\n"
    "are refused before anything is converted.\n"
    "  IN...             the input files\n"
    "  --from-list FILE  the input files named in FILE, one a line (- reads\n"
    "                    them from the standard input)\n"
    "  -r DIR            every picture file below DIR, by its extension\n"
    "  -j N              N files at once (default: the cores this process may use),\n"
    "                    each with its share of the cores as threads=\n"
    "  -R OPTIONS        the reader's options (convert's -r)\n"
    "  -w, --max-bytes, --depth, --by   as for convert; --to as for reduce\n"
    "A file that fails is reported and the rest are converted.  On a terminal\n"
    "a progress line shows how far the batch is; at the end one line counts\n"
    "the files converted and failed.  Exit status: 0 when every file\n"
    "converted, else the highest of the failed files' (2 reading failed,\n"
    "3 writing failed); 1 for a usage error, before any file.\n",
    run_batch};

namespace {

// ---- the processes ------------------------------------------------------------

constexpr int kMaxJobs = 256;
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The processes converting now, for the signal handler to pass a signal on.
volatile pid_t g_running[kMaxJobs];
volatile sig_atomic_t g_stop = 0;

extern "C" void pass_signal_on(int sig) {
    g_stop = sig;
    for (int i = 0; i < kMaxJobs; ++i)
        if (g_running[i] > 0) kill(g_running[i], sig);
}

// A byte on this pipe each time a process ends, so that the wait for the
// next report or end is woken at once.
int g_wake[2] = {-1, -1};

extern "C" void wake_on_child(int) {
    const int saved = errno;
    const char byte = 0;
    if (write(g_wake[1], &byte, 1) < 0) {}  // a full pipe wakes the wait already
    errno = saved;
}

void catch_stop_signals() {
    struct sigaction sa{};
    sa.sa_handler = pass_signal_on;
    sigemptyset(&sa.sa_mask);
    for (int s : kStopSignals) {
        struct sigaction old{};
        // A signal the caller's parent ignored stays ignored (as nohup wants).
        if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(s, &sa, nullptr);
    }
    struct sigaction child{};
    child.sa_handler = wake_on_child;
    sigemptyset(&child.sa_mask);
    child.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    sigaction(SIGCHLD, &child, nullptr);
}

// Ends this process as the signal `sig` would have.
[[noreturn]] void end_by(int sig) {
    std::signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    _exit(128 + sig);
}

class BlockedSignals {
public:
    BlockedSignals() {
        sigset_t set;
        sigemptyset(&set);
        for (int s : kStopSignals) sigaddset(&set, s);
        sigprocmask(SIG_BLOCK, &set, &old_);
    }
    ~BlockedSignals() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
    const sigset_t &old() const { return old_; }

private:
    sigset_t old_;
};

int usable_cores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? int(n) : 1;
}

// What one file's process does: the conversion, its reports on `report_fd`.
[[noreturn]] void convert_in_child(const BatchPlan &plan, const BatchFile &file, int jobs, int report_fd,
                                   const sigset_t &mask) {
    dup2(report_fd, STDERR_FILENO);
    if (report_fd != STDERR_FILENO) close(report_fd);
    std::signal(SIGCHLD, SIG_DFL);
    close(g_wake[0]);
    close(g_wake[1]);
    // The scratch file of this process's write goes when a signal ends it.
    safe_save::remove_scratch_files_on_signals();
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    int rc = make_folders_for(file.out);
    if (rc == kOk) {
        FileArgs args = plan.file_args;
        // Each of the processes running at once takes its share of the cores.
        const std::string read_options = with_thread_share(args.read_options, usable_cores(), jobs);
        const std::string write_options = with_thread_share(args.write_options, usable_cores(), jobs);
        if (args.read_options || !read_options.empty()) args.read_options = read_options.c_str();
        if (args.write_options || !write_options.empty()) args.write_options = write_options.c_str();
        args.files[0] = file.in.c_str();
        args.files[1] = file.out.c_str();
        args.n_files = 2;
        rc = plan.reduce ? reduce_file(args, plan.reduction) : convert_file(args, plan.target_depth, plan.reduction);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(rc);
}

// ---- what the user sees ---------------------------------------------------------

class Progress {
public:
    Progress(size_t total) : total_(total), on_terminal_(isatty(STDERR_FILENO)) {}
    // Messages of the files' processes, each line whole, above the progress line.
    void message(const char *text, size_t n) {
        clear();
        fwrite(text, 1, n, stderr);
        show();
    }
    void message_line(const std::string &line) {
        const std::string text = line + "\n";
        message(text.data(), text.size());
    }
    void finished(const std::string &name, bool ok) {
        ++done_;
        if (!ok) ++failed_;
        last_ = name;
        clear();
        show();
    }
    void end() { clear(); }
    size_t failed() const { return failed_; }
    size_t done() const { return done_; }

private:
    void clear() {
        if (on_terminal_ && shown_) std::fputs("\r\033[K", stderr);
        shown_ = false;
    }
    void show() {
        if (!on_terminal_ || done_ == 0) return;
        std::fprintf(stderr, "%zu/%zu done, %zu failed: %s", done_, total_, failed_, last_.c_str());
        std::fflush(stderr);
        shown_ = true;
    }

    size_t total_, done_ = 0, failed_ = 0;
    bool on_terminal_, shown_ = false;
    std::string last_;
};

// Passes the lines that arrived on `fd` to the progress display; a line cut
// by the end of what is there waits for its end.
void pass_reports(int fd, std::string *pending, Progress *progress) {
    char buf[4096];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return;
    pending->append(buf, size_t(n));
    const size_t end = pending->rfind('\n');
    if (end == std::string::npos) return;
    progress->message(pending->data(), end + 1);
    pending->erase(0, end + 1);
}

struct Child {
    pid_t pid;
    size_t file;
};

// Runs every file of the plan, `jobs` at once; the batch's exit code.
int run_plan(const BatchPlan &plan, int jobs) {
    int reports[2];
    if (pipe(reports) != 0 || pipe2(g_wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        report("batch", std::string("can't make a pipe: ") + std::strerror(errno));
        return kWriteFailed;
    }
    catch_stop_signals();
    Progress progress(plan.files.size());
    std::vector<Child> running;
    std::string pending;
    int worst = kOk;
    size_t next = 0;
    while ((next < plan.files.size() && !g_stop) || !running.empty()) {
        while (!g_stop && next < plan.files.size() && running.size() < size_t(jobs)) {
            const BlockedSignals blocked;
            const pid_t pid = fork();
            if (pid == 0) {
                close(reports[0]);
                convert_in_child(plan, plan.files[next], jobs, reports[1], blocked.old());
            }
            if (pid < 0) {
                progress.message_line("vlqim: " + plan.files[next].in + ": can't start a process: " +
                                      std::strerror(errno));
                progress.finished(plan.files[next].in, false);
                worst = std::max<int>(worst, kWriteFailed);
            } else {
                for (int i = 0; i < kMaxJobs; ++i)
                    if (g_running[i] <= 0) {
                        g_running[i] = pid;
                        break;
                    }
                running.push_back({pid, next});
            }
            ++next;
        }
        pollfd fds[2] = {{reports[0], POLLIN, 0}, {g_wake[0], POLLIN, 0}};
        if (poll(fds, 2, 1000) > 0) {
            if (fds[0].revents & POLLIN) pass_reports(reports[0], &pending, &progress);
            char drain[64];
            if (fds[1].revents & POLLIN)
                while (read(g_wake[0], drain, sizeof drain) > 0) {}
        }
        for (size_t k = 0; k < running.size();) {
            int status = 0;
            const pid_t pid = waitpid(running[k].pid, &status, WNOHANG);
            if (pid == 0 || (pid < 0 && errno == EINTR)) {
                ++k;
                continue;
            }
            for (int i = 0; i < kMaxJobs; ++i)
                if (g_running[i] == running[k].pid) g_running[i] = 0;
            const std::string &name = plan.files[running[k].file].in;
            int rc = WIFEXITED(status) ? WEXITSTATUS(status) : kWriteFailed;
            if (WIFSIGNALED(status) && WTERMSIG(status) != g_stop)  // a crash: the line it could not write
                progress.message_line("vlqim: " + name + ": ended by signal " + std::to_string(WTERMSIG(status)));
            if (rc != kOk) worst = std::max(worst, rc);
            progress.finished(name, rc == kOk);
            running.erase(running.begin() + long(k));
        }
    }
    // What the last processes said.
    pollfd p{reports[0], POLLIN, 0};
    while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
        const size_t before = pending.size();
        pass_reports(reports[0], &pending, &progress);
        if (pending.size() == before) break;
    }
    close(reports[0]);
    close(reports[1]);
    progress.end();
    if (g_stop) end_by(g_stop);
    const size_t failed = progress.failed();
    const size_t n = plan.files.size();
    std::printf("vlqim batch: %zu file%s: %zu converted, %zu failed\n", n, n == 1 ? "" : "s", n - failed, failed);
    return worst;
}

}  // namespace

int run_batch(int argc, char **argv) {
    if (argc < 2) return usage_error(kBatchCommand, "needs OUTDIR/%s.FMT and the input files");
    BatchPlan plan;
    plan.pattern = argv[1];
    int jobs = usable_cores();
    std::vector<std::string> lists, folders;
    bool have_depth = false, have_to = false;
    for (int i = 2; i < argc; ++i) {
        const bool has_value = i + 1 < argc;
        const char *arg = argv[i];
        bool taken = false;
        if (const int rc = take_depth_arg(kBatchCommand, argc, argv, &i, &plan.target_depth, &plan.reduction, &taken))
            return rc;
        if (taken) {
            have_depth |= std::strcmp(arg, "--depth") == 0;
            continue;
        }
        if (std::strcmp(arg, "--to") == 0 && has_value) {
            if (!parse_target(argv[++i], &plan.reduction))
                return usage_error(kBatchCommand, std::string("bad --to ") + argv[i]);
            have_to = true;
        } else if (std::strcmp(arg, "-j") == 0 && has_value) {
            char *end;
            const long n = std::strtol(argv[++i], &end, 10);
            if (*end || end == argv[i] || n < 1 || n > kMaxJobs)
                return usage_error(kBatchCommand, "-j takes a number from 1 to " + std::to_string(kMaxJobs));
            jobs = int(n);
        } else if (std::strcmp(arg, "--from-list") == 0 && has_value) {
            lists.push_back(argv[++i]);
        } else if (std::strcmp(arg, "-r") == 0 && has_value) {
            folders.push_back(argv[++i]);
        } else if (std::strcmp(arg, "-R") == 0 && has_value) {
            plan.file_args.read_options = argv[++i];
        } else if (std::strcmp(arg, "-w") == 0 && has_value) {
            plan.file_args.write_options = argv[++i];
        } else if (std::strcmp(arg, "--max-bytes") == 0 && has_value) {
            plan.file_args.max_bytes_text = argv[++i];
        } else if (arg[0] == '-' && arg[1]) {
            return usage_error(kBatchCommand, std::string("unknown option ") + arg);
        } else {
            plan.add_input(arg, "");
        }
    }
    if (have_to && have_depth) return usage_error(kBatchCommand, "takes --depth or --to, not both");
    plan.reduce = have_to;
    if (const int rc = resolve_max_bytes(kBatchCommand, plan.file_args.max_bytes_text, &plan.file_args.max_bytes))
        return rc;
    std::string problem;
    for (const std::string &list : lists)
        if (!plan.add_list(list, &problem)) return usage_error(kBatchCommand, problem);
    for (const std::string &folder : folders)
        if (!plan.add_folder(folder, &problem)) return usage_error(kBatchCommand, problem);
    if (!plan.check(&problem)) return usage_error(kBatchCommand, problem);
    if (plan.files.empty()) return usage_error(kBatchCommand, "no input files");
    std::fflush(stdout);
    return run_plan(plan, std::min<int>(jobs, int(plan.files.size())));
}

}  // namespace cli
