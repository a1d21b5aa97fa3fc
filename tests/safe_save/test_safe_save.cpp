// Saving through scratch files: what reaches the user's files after a save
// that succeeds, fails, is refused, cancelled or interrupted by a signal.
#include "safe_save.h"
#include "../support/unix_socket.h"

#include "vlqim.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

// Checks what a folder holds after saves that go through scratch files. Each test gets a fresh
// folder, sets up old files with plain streams, opens a safe_save::Save and writes through the
// library's file routines. While a Save is open, files created on its thread go to scratch files
// beside their targets; commit puts them in place, and destroying the Save without a commit drops
// them. Cancelling is process-wide state, so the fixture clears it before and after each test.
// Signals and killed writers are tried in forked children, which report over a pipe once their
// scratch files exist.
std::string slurp(const std::string &path) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return "(a folder)";
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Bypasses the library, so it works the same inside and outside a Save. The stream closes on
// return, so the bytes can be read at once.
void spit(const std::string &path, const std::string &bytes) {
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}

class SafeSave : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this must be a modifiable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/vlqim-save-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        safe_save::allow_saves();
    }
    void TearDown() override {
        // A test that cancelled saves leaves that state set for the whole process; without this
        // the next saves would fail as well.
        safe_save::allow_saves();
        const std::string cmd = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }

    // Returns a temporary: path(x).c_str() is valid only until the end of the full expression it
    // stands in.
    std::string path(const std::string &name) const { return dir_ + "/" + name; }

    // Every name in the folder, sorted.
    std::vector<std::string> names() const {
        // Names that start with a dot are included, so a scratch file left behind makes a
        // comparison fail.
        std::vector<std::string> found;
        DIR *d = opendir(dir_.c_str());
        while (dirent *e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) found.push_back(e->d_name);
        closedir(d);
        // readdir gives no fixed order, while the list comparisons and std::set_difference rely on
        // a sorted one.
        std::sort(found.begin(), found.end());
        return found;
    }

    // Creates `name` through the library's file routines and writes `bytes`;
    // the handle's errno-style result of the write, and the handle closed.
    static bool writeThrough(const std::string &name, const std::string &bytes) {
        const int fd = qim_io_create(name.c_str(), QIM_MODE_WRITE);
        if (fd < 0) return false;
        const bool ok = qim_io_write(fd, bytes.data(), int(bytes.size())) == int(bytes.size());
        // The close comes first in the expression, so the handle is closed even if the write was
        // short.
        return qim_io_close(fd) == 0 && ok;
    }

    std::string dir_;
};

TEST_F(SafeSave, CommittedSaveReplacesTargetsAndKeepsTheirModes) {
    spit(path("pic.kps"), "old picture");
    spit(path("pic.pal"), "old palette");
    // The mode is unlike the usual one for a new file, so finding it after the save shows that it
    // was taken over from the replaced file.
    chmod(path("pic.kps").c_str(), 0640);
    {
        // The inner block ends the Save before the folder is listed, so the checks below see the
        // state after its destructor.
        safe_save::Save save;
        ASSERT_TRUE(writeThrough(path("pic.kps"), "new picture"));
        ASSERT_TRUE(writeThrough(path("pic.pal"), "new palette"));
        ASSERT_TRUE(writeThrough(path("fresh.bmp"), "new file"));
        // Nothing is replaced before the commit.
        EXPECT_EQ(slurp(path("pic.kps")), "old picture");
        EXPECT_EQ(slurp(path("pic.pal")), "old palette");
        EXPECT_TRUE(save.commit()) << std::strerror(save.error());
    }
    EXPECT_EQ(slurp(path("pic.kps")), "new picture");
    EXPECT_EQ(slurp(path("pic.pal")), "new palette");
    EXPECT_EQ(slurp(path("fresh.bmp")), "new file");
    struct stat st;
    ASSERT_EQ(stat(path("pic.kps").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // The exact list also proves that no scratch file survived the commit.
    EXPECT_EQ(names(), (std::vector<std::string>{"fresh.bmp", "pic.kps", "pic.pal"}));
}

TEST_F(SafeSave, SaveWithoutCommitLeavesEveryOldFileAndNoScratch) {
    spit(path("pic.kps"), "old picture");
    spit(path("pic.pal"), "old palette");
    {
        // Both files are written in full, so only the lacking commit keeps them from their places.
        safe_save::Save save;
        ASSERT_TRUE(writeThrough(path("pic.kps"), "new picture"));
        ASSERT_TRUE(writeThrough(path("pic.pal"), "new palette"));
        // The writer failed here: the caller does not commit.
    }
    EXPECT_EQ(slurp(path("pic.kps")), "old picture");
    EXPECT_EQ(slurp(path("pic.pal")), "old palette");
    EXPECT_EQ(names(), (std::vector<std::string>{"pic.kps", "pic.pal"}));
}

TEST_F(SafeSave, CompanionWhosePictureMayNotBeReplacedStaysOld) {
    // The picture's name is taken by a folder that appears after the
    // picture's scratch file was made: the commit replaces neither file.
    spit(path("pic.pal"), "old palette");
    {
        safe_save::Save save;
        ASSERT_TRUE(writeThrough(path("pic.kps"), "new picture"));
        ASSERT_TRUE(writeThrough(path("pic.pal"), "new palette"));
        // This can succeed because the picture has no old file: until the commit only its scratch
        // file exists, under another name.
        ASSERT_EQ(mkdir(path("pic.kps").c_str(), 0755), 0);
        EXPECT_FALSE(save.commit());
        EXPECT_EQ(save.error(), EISDIR);
    }
    EXPECT_EQ(slurp(path("pic.pal")), "old palette");
    // pic.kps is the folder here; neither new file nor any scratch file is left.
    EXPECT_EQ(names(), (std::vector<std::string>{"pic.kps", "pic.pal"}));
}

TEST_F(SafeSave, SymbolicLinksAreWrittenThrough) {
    ASSERT_EQ(mkdir(path("real").c_str(), 0755), 0);
    spit(path("real/a.bmp"), "old a");
    spit(path("real/b.bmp"), "old b");
    // A relative link counts from the folder that holds it, not from the current directory of the
    // process.
    ASSERT_EQ(symlink("real/a.bmp", path("relative.bmp").c_str()), 0);
    ASSERT_EQ(symlink(path("real/b.bmp").c_str(), path("absolute.bmp").c_str()), 0);
    ASSERT_EQ(symlink("relative.bmp", path("chain.bmp").c_str()), 0);
    // The target does not exist yet but its folder does, so the save has to create real/new.bmp
    // and keep the link.
    ASSERT_EQ(symlink("real/new.bmp", path("dangling.bmp").c_str()), 0);
    struct Case { const char *link, *target, *bytes; };
    const Case cases[] = {
        {"relative.bmp", "real/a.bmp", "new a"},
        {"absolute.bmp", "real/b.bmp", "new b"},
        {"chain.bmp", "real/a.bmp", "newer a"},
        {"dangling.bmp", "real/new.bmp", "made"},
    };
    for (const Case &c : cases) {
        // One Save for each link, ended before the next begins. The chain case replaces real/a.bmp
        // a second time, hence its different bytes.
        safe_save::Save save;
        ASSERT_TRUE(writeThrough(path(c.link), c.bytes)) << c.link;
        ASSERT_TRUE(save.commit()) << c.link << ": " << std::strerror(save.error());
        EXPECT_EQ(slurp(path(c.target)), c.bytes) << c.link;
        struct stat st;
        // lstat looks at the link itself; stat would follow it and report the target's type.
        ASSERT_EQ(lstat(path(c.link).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << c.link << " is no longer a link";
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"absolute.bmp", "chain.bmp", "dangling.bmp", "real", "relative.bmp"}));
}

TEST_F(SafeSave, ReplaceRuleAsksForTheOwnersWriteBit) {
    // The rule itself, whoever runs the test (root may write anything, so
    // the system's own permission check cannot stand in for it).
    struct Case { mode_t mode; uid_t owner; uid_t user; int refusal; };
    // A refusal of 0 means the file may be replaced. Both conditions must hold: the user owns the
    // file, and the owner's write bit is set. Mode 0200 passes although the owner cannot read it,
    // and 0666 fails for user 1001 although the system would let that user write.
    const Case cases[] = {
        {S_IFREG | 0644, 1000, 1000, 0},
        {S_IFREG | 0200, 1000, 1000, 0},
        {S_IFREG | 0444, 1000, 1000, EACCES},
        {S_IFREG | 0466, 1000, 1000, EACCES},  // others may write; its owner chose not to
        {S_IFREG | 0666, 1000, 1001, EACCES},  // somebody else's file
        {S_IFREG | 0644, 1000, 0, EACCES},     // root replacing a user's file
        {S_IFREG | 0444, 0, 0, EACCES},        // root's own protected file
        {S_IFDIR | 0755, 1000, 1000, EISDIR},
    };
    for (const Case &c : cases) {
        // Everything but mode and owner stays zero, so the answer can rest on these two fields
        // alone.
        struct stat st{};
        st.st_mode = c.mode;
        st.st_uid = c.owner;
        EXPECT_EQ(safe_save::replace_refusal(st, c.user), c.refusal)
            << std::oct << c.mode << std::dec << " owned by " << c.owner << " for " << c.user;
    }
}

TEST_F(SafeSave, RefusedTargetIsNotTouched) {
    spit(path("ro.bmp"), "protected");
    chmod(path("ro.bmp").c_str(), 0444);
    ASSERT_EQ(mkdir(path("folder.bmp").c_str(), 0755), 0);
    struct Case { const char *name; int refusal; };
    // Each entry stands for exactly one name in the folder; the count at the end of the test
    // relies on that.
    std::vector<Case> cases = {{"ro.bmp", EACCES}, {"folder.bmp", EISDIR}};
    if (geteuid() == 0) {
        // Only root can give a file away; the rule covers it for everyone.
        spit(path("theirs.bmp"), "somebody else's");
        ASSERT_EQ(chown(path("theirs.bmp").c_str(), 65534, 65534), 0);
        cases.push_back({"theirs.bmp", EACCES});
    }
    for (const Case &c : cases) {
        // For the folder this is the marker text that slurp returns, so the comparison below also
        // notices a folder turned into a file.
        const std::string before = slurp(path(c.name));
        safe_save::Save save;
        // Cleared so that the value checked below comes from the create call and not from an
        // earlier one.
        errno = 0;
        EXPECT_LT(qim_io_create(path(c.name).c_str(), QIM_MODE_WRITE), 0) << c.name;
        EXPECT_EQ(errno, c.refusal) << c.name;
        EXPECT_EQ(save.error(), c.refusal) << c.name;
        // The Save remembers the refusal: a commit fails even though no file was opened.
        EXPECT_FALSE(save.commit()) << c.name;
        EXPECT_EQ(slurp(path(c.name)), before) << c.name;
    }
    EXPECT_EQ(names().size(), cases.size());
}

TEST_F(SafeSave, SavesOnTwoThreadsRunSideBySide) {
    spit(path("a.bin"), "old a");
    spit(path("b.bin"), "old b");
    // These two fix the order: a has written but not committed, then the main thread runs its own
    // save to the end, then a commits.
    std::promise<void> a_written, b_finished;
    std::thread a([&] {
        safe_save::Save save;
        EXPECT_TRUE(writeThrough(path("a.bin"), "new a"));
        a_written.set_value();
        b_finished.get_future().wait();  // the other save runs while this one is open
        EXPECT_TRUE(save.commit());
    });
    // Up to the join below the checks are EXPECTs. An ASSERT would return with the thread still
    // joinable, and destroying a joinable std::thread ends the whole process.
    a_written.get_future().wait();
    // Outside a save, this thread's files are plain files.
    EXPECT_TRUE(writeThrough(path("plain.bin"), "plain"));
    EXPECT_EQ(slurp(path("plain.bin")), "plain");
    {
        safe_save::Save save;
        EXPECT_TRUE(writeThrough(path("b.bin"), "new b"));
        EXPECT_EQ(slurp(path("b.bin")), "old b");
        EXPECT_TRUE(save.commit());
    }
    EXPECT_EQ(slurp(path("b.bin")), "new b");
    // The commit on this thread touched only its own files; the other save is still pending.
    EXPECT_EQ(slurp(path("a.bin")), "old a");
    b_finished.set_value();
    a.join();
    EXPECT_EQ(slurp(path("a.bin")), "new a");
    EXPECT_EQ(names(), (std::vector<std::string>{"a.bin", "b.bin", "plain.bin"}));
}

TEST_F(SafeSave, CancelledSaveFailsAtItsNextWrite) {
    spit(path("a.bmp"), "old");
    {
        safe_save::Save save;
        const int fd = qim_io_create(path("a.bmp").c_str(), QIM_MODE_WRITE);
        ASSERT_GE(fd, 0);
        // Succeeds before the cancel, so the save is stopped half way with bytes already in its
        // scratch file.
        EXPECT_EQ(qim_io_write(fd, "ne", 2), 2);
        safe_save::cancel_saves();
        // The cancel shows up at the next write of an open save, as a failed call, and not as an
        // interruption of a running one.
        EXPECT_EQ(qim_io_write(fd, "w", 1), -1);
        EXPECT_EQ(save.error(), ECANCELED);
        // The caller still owns the handle after the failed write and has to close it.
        qim_io_close(fd);
        EXPECT_FALSE(save.commit());
    }
    EXPECT_EQ(slurp(path("a.bmp")), "old");
    EXPECT_EQ(names(), (std::vector<std::string>{"a.bmp"}));
}

TEST_F(SafeSave, SignalDuringASaveRemovesItsScratchFilesAndEndsTheProcess) {
    spit(path("pic.kps"), "old picture");
    spit(path("pic.pal"), "old palette");
    // SIGKILL is not in the list, since no handler can run for it; the test with killed writers
    // further down covers that.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGXFSZ}) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child keeps only the writing end and the parent only the reading end.
            close(ready[0]);
            const rlimit no_core{0, 0};  // SIGQUIT and SIGABRT would dump one
            setrlimit(RLIMIT_CORE, &no_core);
            // Installed in the child alone, so the handlers of the test process stay as they were.
            safe_save::remove_scratch_files_on_signals();
            safe_save::Save save;
            const int picture = qim_io_create(path("pic.kps").c_str(), QIM_MODE_WRITE);
            const int palette = qim_io_create(path("pic.pal").c_str(), QIM_MODE_WRITE);
            // _exit skips exit handlers and destructors inherited from the test process. The
            // parent then reads end of file instead of the ready byte.
            if (picture < 0 || palette < 0 || qim_io_write(picture, "half", 4) != 4) _exit(10);
            // Sent only once both scratch files exist, so the signal cannot come too early.
            if (write(ready[1], "r", 1) != 1) _exit(11);
            for (;;) pause();  // the signal arrives in the middle of the save
        }
        // Without this close the parent would hold a writing end itself, and its read would wait
        // forever if the child died without a word.
        close(ready[1]);
        char c = 0;
        ASSERT_EQ(read(ready[0], &c, 1), 1) << "signal " << sig;
        close(ready[0]);
        // The two old files plus one scratch file for each.
        EXPECT_EQ(names().size(), 4u) << "both scratch files exist before the signal";
        kill(pid, sig);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // The process must die of the signal itself, not exit normally after the clean-up, so that
        // whoever waits for it sees the true cause.
        ASSERT_TRUE(WIFSIGNALED(status)) << "signal " << sig << ": status " << status;
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_EQ(names(), (std::vector<std::string>{"pic.kps", "pic.pal"})) << "signal " << sig;
        EXPECT_EQ(slurp(path("pic.kps")), "old picture");
        EXPECT_EQ(slurp(path("pic.pal")), "old palette");
    }
}

// A child that opens a save of `target`, writes into its scratch file and
// waits; its process id.
pid_t start_writer(const std::string &target) {
    // Gives -1 if the pipe, the fork or the child's start fails. On success the caller has to kill
    // and wait for the child, which otherwise pauses forever.
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        safe_save::Save save;
        const int fd = qim_io_create(target.c_str(), QIM_MODE_WRITE);
        if (fd < 0 || qim_io_write(fd, "half", 4) != 4) _exit(10);
        if (write(ready[1], "r", 1) != 1) _exit(11);
        for (;;) pause();
    }
    close(ready[1]);
    char c = 0;
    // A failed fork ends here as well: with no writing end left open, the read returns 0 at once.
    const bool ok = read(ready[0], &c, 1) == 1;
    close(ready[0]);
    return ok ? pid : -1;
}

TEST_F(SafeSave, TheNextSaveBesideThemRemovesTheScratchFilesOfGoneWriters) {
    spit(path("a.bmp"), "old a");
    spit(path("b.bmp"), "old b");
    const pid_t killed = start_writer(path("a.bmp"));
    const pid_t alive = start_writer(path("b.bmp"));
    // Whatever fails below, no writer outlives the test.
    struct Reaper {
        pid_t pid;
        ~Reaper() {
            // The test for a positive id matters: kill with -1 would signal every process this
            // user may signal.
            if (pid > 0 && kill(pid, SIGKILL) == 0) waitpid(pid, nullptr, 0);
        }
    } reap_alive{alive};
    ASSERT_GT(killed, 0);
    ASSERT_GT(alive, 0);
    kill(killed, SIGKILL);  // no handler runs: its scratch file stays
    // A killed child keeps its process id until it is waited for, so without this the writer might
    // still count as running.
    waitpid(killed, nullptr, 0);
    // Names a writer of another host, or no writer, left: not ours to judge.
    spit(path(".c.bmp.~00000000-1-1-ABCDEF"), "another host's");
    spit(path(".c.bmp.QWERTY"), "an old scratch name");
    spit(path(".notes.~1-2-3"), "the user's own");
    const std::vector<std::string> before = names();
    // Two pictures, two scratch files and the three names made by hand.
    ASSERT_EQ(before.size(), 7u);

    {
        safe_save::Save save;
        // Another file in the same folder: the stale scratch file goes although this save has
        // nothing to do with a.bmp.
        EXPECT_TRUE(writeThrough(path("d.bmp"), "new d"));
        EXPECT_TRUE(save.commit());
    }
    std::vector<std::string> after = names();
    std::vector<std::string> gone;
    // Names present before and absent after. d.bmp is new and so does not appear in the result.
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(gone));
    ASSERT_EQ(gone.size(), 1u);
    // rfind with position 0 is a prefix test. A scratch name is a dot, the target's name and ".~",
    // followed by parts that differ for each writer.
    EXPECT_EQ(gone[0].rfind(".a.bmp.~", 0), 0u) << gone[0];
    EXPECT_EQ(slurp(path("a.bmp")), "old a");
    // Returns the number of files removed. The writer of b.bmp still runs, so its scratch file
    // must stay.
    EXPECT_EQ(safe_save::remove_stale_scratch_files(dir_), 0);

    kill(alive, SIGKILL);
    waitpid(alive, nullptr, 0);
    // The child has been waited for and its id may be given to another process, so the Reaper must
    // not kill it again.
    reap_alive.pid = -1;
    // The same file that was spared a moment ago now counts as stale, because its writer is gone.
    EXPECT_EQ(safe_save::remove_stale_scratch_files(dir_), 1);
    EXPECT_EQ(names(), (std::vector<std::string>{".c.bmp.QWERTY", ".c.bmp.~00000000-1-1-ABCDEF", ".notes.~1-2-3",
                                                 "a.bmp", "b.bmp", "d.bmp"}));
}

TEST_F(SafeSave, OnlyARegularFileIsEverReplaced) {
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
    ASSERT_EQ(mkdir(path("folder").c_str(), 0755), 0);
    // The descriptor is kept until the end of the test; the socket's name in the folder is what
    // the cases use.
    const int sock = testfiles::bind_unix_socket(path("sock"));
    ASSERT_GE(sock, 0);
    // type is what the target must still be after the refusal. The reasons mix errno values with
    // safe_save's own constants, and all of them arrive through errno and error() alike.
    const struct { const char *name; const char *points_to; int reason; mode_t type; } cases[] = {
        {"fifo", nullptr, safe_save::kIsFifo, S_IFIFO},
        {"folder", nullptr, EISDIR, S_IFDIR},
        {"sock", nullptr, safe_save::kIsSocket, S_IFSOCK},
        {"to-fifo.bmp", "fifo", safe_save::kIsFifo, S_IFIFO},
        {"to-folder.bmp", "folder", EISDIR, S_IFDIR},
        {"to-sock.bmp", "sock", safe_save::kIsSocket, S_IFSOCK},
        {"to-null.bmp", "/dev/null", safe_save::kIsDevice, S_IFCHR},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.points_to) {
            ASSERT_EQ(symlink(c.points_to, path(c.name).c_str()), 0);
        }
        // The object that must survive: an absolute link target as it stands, a relative one
        // inside the test folder, and the name itself where there is no link. So to-fifo.bmp leads
        // to the fifo in the folder, and to-null.bmp to /dev/null.
        const std::string target = c.points_to && c.points_to[0] == '/' ? c.points_to : path(c.points_to ? c.points_to : c.name);
        safe_save::Save save;
        errno = 0;
        // Opening a FIFO for writing normally waits for a reader, so the refusal has to come
        // before any such open or the test would hang.
        EXPECT_EQ(qim_io_create(path(c.name).c_str(), QIM_MODE_WRITE), -1);
        EXPECT_EQ(errno, c.reason);
        EXPECT_EQ(save.error(), c.reason);
        EXPECT_FALSE(save.commit());
        struct stat st{};
        ASSERT_EQ(stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & S_IFMT, c.type);
    }
    // Only the names made here: no scratch file beside any of them.
    EXPECT_EQ(names().size(), std::size(cases));
    const struct { int reason; const char *text; } texts[] = {
        {safe_save::kIsFifo, "is a FIFO, not a regular file"},     {safe_save::kIsDevice, "is a device, not a regular file"},
        {safe_save::kIsSocket, "is a socket, not a regular file"}, {EISDIR, "Is a directory"},
    };
    // One function serves both kinds of reason: its own constants get their own wording, and an
    // errno value gets the system's.
    for (const auto &t : texts) EXPECT_EQ(safe_save::reason_text(t.reason), t.text);
    close(sock);
}

}  // namespace
