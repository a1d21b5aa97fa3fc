// The files of one `vlqim batch`: each input and the output the pattern
// makes of it, and what is to be done to each.
#pragma once

#include "picture_io.h"
#include "reduce_colours.h"

#include <string>
#include <vector>

namespace cli {

struct BatchFile {
    std::string in, out;
};

struct BatchPlan {
    std::string pattern;  // OUTDIR/%s.FMT
    FileArgs file_args;   // -R, -w and --max-bytes; the files are set for each
    int target_depth = 0;
    Reduction reduction;
    bool reduce = false;  // --to: as vlqim reduce, else as vlqim convert
    std::vector<BatchFile> files;

    // An input whose output takes its name without the extension, below
    // `folder` (with the folders between) when it was found there.
    void add_input(const std::string &in, const std::string &folder);
    // The inputs named in `list` (one a line, "-" the standard input).
    bool add_list(const std::string &list, std::string *problem);
    // Every file below `folder` whose extension names a format, in order.
    bool add_folder(const std::string &folder, std::string *problem);
    // Whether the pattern names one format with one %s, and no two inputs
    // write one output; else what is wrong.
    bool check(std::string *problem) const;
};

// The read or write options one of `jobs` conversions running at once on
// `cores` cores is given: `options` with threads=N added, N the conversion's
// share of the cores (at least 1), so that the batch's processes together
// start about as many threads as there are cores.  Options that name a
// thread count already are kept as they are, and so are all options when the
// share is as large as the library's own default (at most 8 threads).
inline std::string with_thread_share(const char *options, int cores, int jobs) {
    constexpr int kLibraryDefaultMost = 8;
    std::string out = options ? options : "";
    if (out.find("threads=") != std::string::npos) return out;
    const int share = jobs > 0 && cores > jobs ? cores / jobs : 1;
    if (share >= kLibraryDefaultMost) return out;
    if (!out.empty()) out += ' ';
    return out + "threads=" + std::to_string(share);
}

// Makes the folders an output lies in; kOk, or reports and gives kWriteFailed.
int make_folders_for(const std::string &out);

}  // namespace cli
