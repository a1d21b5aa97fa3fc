// The tool's subcommands and what they share.
#pragma once

#include <string>

namespace cli {

// Exit codes.
enum Exit { kOk = 0, kUsage = 1, kReadFailed = 2, kWriteFailed = 3 };

struct Command {
    const char *name;
    const char *summary;
    const char *usage;  // full help text
    int (*run)(int argc, char **argv);  // argv[0] is the command name
};

int run_formats(int argc, char **argv);
int run_info(int argc, char **argv);
int run_convert(int argc, char **argv);
int run_reduce(int argc, char **argv);
int run_frames(int argc, char **argv);
int run_animate(int argc, char **argv);
int run_batch(int argc, char **argv);

extern const Command kFormatsCommand;
extern const Command kInfoCommand;
extern const Command kConvertCommand;
extern const Command kReduceCommand;
extern const Command kFramesCommand;
extern const Command kAnimateCommand;
extern const Command kBatchCommand;

// The text with control characters (and the backslash) written as C
// escapes, so that a name cannot move the terminal's cursor or split a
// message into lines.
std::string escaped(const std::string &text);
// "vlqim: <what>: <message>" on stderr, both escaped.
void report(const std::string &what, const std::string &message);
// Prints a usage error and returns kUsage.
int usage_error(const Command &cmd, const std::string &message);
bool is_help(const char *arg);

// Depths a format reads or writes, from its capability bits, as "1, 4, 8".
std::string depth_list(int flags, bool write);

}  // namespace cli
