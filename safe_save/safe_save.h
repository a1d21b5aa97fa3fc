// Saving through the image library without ever costing the user a file.
//
// The tool and the program write pictures through file routines installed in
// the library.  While a Save is open, every file the library creates (the
// picture, and any companion a format writes beside it, such as the palette
// file of a KIPS picture) is made as a scratch file beside the file it will
// replace; only Save::commit() renames the scratch files over their targets,
// and only when each target may be replaced.  A save that fails, is
// cancelled or is abandoned leaves every old file as it was and no scratch
// file behind.
//
// Targets are the files that names point to: a symbolic link stays a link
// and the file it points to is replaced.  An existing file is replaced only
// when it belongs to the user and its owner may write it, whoever the user
// is (root included): the rename would otherwise hand somebody else's file,
// or one the user had protected, to the user behind their back.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace safe_save {

// Installs the file routines in the library (once per process; later calls do
// nothing).  Outside a Save they are the plain host routines.  A Save
// installs them itself.
void install();

// Makes every signal that ends a process by default and can be caught
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGUSR1, SIGUSR2, SIGPIPE,
// SIGALRM, SIGXFSZ) remove the scratch files of a save in progress, then end
// the process as the signal would have.  A signal already ignored stays
// ignored.  For a single-threaded program such as the tool.
void remove_scratch_files_on_signals();

// A scratch file's name records its writer: ".NAME.~HOST-PID-START-XXXXXX",
// the writer's host (a hash of its name), process id and start time.  Each
// save first removes the scratch files in its folder whose writer, on this
// host, is gone (ended by SIGKILL, or by a power cut); those of live writers
// and of other hosts stay.  Also for tests: removes them in `folder`, and
// says how many.
int remove_stale_scratch_files(const std::string &folder);

// Reasons of a refusal that no errno value says: the target exists and is
// not a regular file (a directory is EISDIR).
enum NotRegular : int { kIsFifo = -2, kIsDevice = -3, kIsSocket = -4, kIsOther = -5 };
// 0 for a regular file, else the reason it is not one (EISDIR or a
// NotRegular value).
int not_regular_reason(const struct stat &st);
// The text of a reason: the system's for an errno value, else one of the above.
std::string reason_text(int err);

// From now on every write into a scratch file fails (ECANCELED), so a save in
// progress ends quickly as a failed save.  Async-signal-safe.
void cancel_saves() noexcept;
bool saves_cancelled() noexcept;
// Lets saves run again (for tests).
void allow_saves() noexcept;

// 0 when a user with effective id `euid` may have the existing file
// described by `st` replaced; else the reason, an errno value or a
// NotRegular one: only a regular file is ever replaced (a device, FIFO,
// socket or directory named as the target, or reached through a link, is
// refused, so that a save never puts a file in its place).
int replace_refusal(const struct stat &st, uid_t euid);

// The path a name ends at once every symbolic link on its last component is
// followed (relative links are taken from the link's folder).  The name
// itself when it is no link, does not exist or the links loop.
std::string resolve_links(const std::string &name);

class Save {
public:
    // Begins a save on the calling thread: until the save ends, the files
    // the library creates on this thread are its scratch files.  One save
    // at a time on a thread (a second aborts); saves on other threads run
    // side by side, each with its own files.
    Save();
    // Removes whatever scratch file is left (after a failure, or without
    // commit()).
    ~Save();
    Save(const Save &) = delete;
    Save &operator=(const Save &) = delete;

    // After the writer succeeded and the caller closed its handle: checks
    // that every target may still be replaced, then renames each scratch
    // file over its target.  False, with error() set, when a target may not
    // be replaced (then none is) or a rename fails.
    bool commit();

    // The system's reason (an errno value) for the first failure of a
    // create, write, close or commit of this save; 0 while there was none.
    int error() const;
};

}  // namespace safe_save
