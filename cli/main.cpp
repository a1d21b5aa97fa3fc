// vlqim: lists the library's formats, shows a file's header and converts
// pictures between formats.  Uses only the library's public interface.
#include "commands.h"
#include "safe_save.h"

#include "vlqim.h"

#include <csignal>
#include <cstdio>
#include <cstring>

namespace cli {

namespace {

// Drives both the help listing and the dispatch in main, so a command missing here can be neither
// seen nor run. The order is the one the help shows.
const Command *const kCommands[] = {&kFormatsCommand, &kInfoCommand, &kConvertCommand, &kReduceCommand,
                                     &kFramesCommand, &kAnimateCommand, &kBatchCommand};

void print_help(FILE *to) {
    std::fprintf(to, "usage: vlqim COMMAND [ARGS]\n\ncommands:\n");
    for (const Command *c : kCommands) std::fprintf(to, "  %-9s %s\n", c->name, c->summary);
    std::fprintf(to, "\nvlqim COMMAND --help shows a command's arguments; vlqim --version the library version.\n");
}

}  // namespace

std::string escaped(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, a byte such as 0xC3 would be negative and count as a control
        // character; as unsigned it is 195 and passes through, which keeps UTF-8 names readable.
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c == '\r') out += "\\r";
        else if (c == '\\') out += "\\\\";
        else if (u < 0x20 || u == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

void report(const std::string &what, const std::string &message) {
    std::fprintf(stderr, "vlqim: %s: %s\n", escaped(what).c_str(), escaped(message).c_str());
}

int usage_error(const Command &cmd, const std::string &message) {
    std::fprintf(stderr, "vlqim %s: %s (see vlqim %s --help)\n", cmd.name, escaped(message).c_str(), cmd.name);
    return kUsage;
}

bool is_help(const char *arg) { return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0; }

// Bits 0 to 3 of flags stand for reading 1, 4, 8 and 24 bits, bits 4 to 7 for writing them. With
// flags 0x50, write gives "1, 8" and read gives "none".
std::string depth_list(int flags, bool write) {
    static const int depths[] = {1, 4, 8, 24};
    std::string out;
    for (int i = 0; i < 4; ++i) {
        if (!(flags & (1 << (i + (write ? 4 : 0))))) continue;
        if (!out.empty()) out += ", ";
        out += std::to_string(depths[i]);
    }
    return out.empty() ? "none" : out;
}

}  // namespace cli

int main(int argc, char **argv) {
    using namespace cli;
    // Past the file-size limit a write fails ("File too large") and the
    // command ends with its writing failure, instead of dying of the signal.
    std::signal(SIGXFSZ, SIG_IGN);
    // An interrupted conversion leaves no scratch file.
    safe_save::remove_scratch_files_on_signals();
    // A missing command is an error, so the help goes to stderr with kUsage; help that was asked
    // for goes to stdout with kOk.
    if (argc < 2) {
        print_help(stderr);
        return kUsage;
    }
    if (is_help(argv[1])) {
        print_help(stdout);
        return kOk;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        const int v = qim_version();
        // The last two digits are the minor version: 105 prints as 1.05.
        std::printf("vlqim %d.%02d (library version %d)\n", v / 100, v % 100, v);
        return kOk;
    }
    for (const Command *c : kCommands) {
        if (std::strcmp(argv[1], c->name) != 0) continue;
        // Help wins wherever it stands among the arguments, and the command then does not run at
        // all.
        for (int i = 2; i < argc; ++i)
            if (is_help(argv[i])) {
                std::fputs(c->usage, stdout);
                return kOk;
            }
        return c->run(argc - 1, argv + 1);
    }
    std::fprintf(stderr, "vlqim: unknown command '%s' (see vlqim --help)\n", escaped(argv[1]).c_str());
    return kUsage;
}
