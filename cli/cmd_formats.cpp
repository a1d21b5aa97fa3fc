/*
 * Prints a table with one row per library format, turning each format's capability flags into
 * depth lists with depth_list.
 */
#include "commands.h"

#include "vlqim.h"

#include <cstdio>

namespace cli {

const Command kFormatsCommand = {
    "formats", "list the formats, their extensions and the depths they read and write",
    "usage: vlqim formats\n\n"
    "Lists every format of the library: its index, short name, file name\n"
    "extensions and the depths (bits per pixel) it reads and writes.\n",
    run_formats};

int run_formats(int argc, char **) {
    // argc counts the command name, so 1 means no arguments.
    if (argc > 1) return usage_error(kFormatsCommand, "takes no arguments");
    int n = 0;
    qim_query_n_filetypes(&n);
    std::printf("%-5s %-9s %-28s %-12s %s\n", "index", "name", "extensions", "reads", "writes");
    for (int ft = 0; ft < n; ++ft) {
        FormatInfo fi;
        // An index the library can't describe is skipped, so fi is printed only when filled and
        // the printed indexes may have gaps.
        if (qim_query_filetype(ft, &fi) != QIM_OK) continue;
        std::printf("%-5d %-9s %-28s %-12s %s\n", ft, fi.short_name, fi.extensions,
                    depth_list(fi.flags, false).c_str(), depth_list(fi.flags, true).c_str());
    }
    return kOk;
}

}  // namespace cli
