/*
 * Turns inputs, whether named singly, read from a list or found by walking a folder, into pairs of
 * input and output path. Each output is made from `pattern` at the moment its input is added, so
 * the pattern has to be set first. check() is for the finished list, since it compares the outputs
 * with one another. Failures come back as text in *problem, except from make_folders_for, which
 * reports its own.
 */
#include "batch_plan.h"

#include "vlqim.h"

#include <algorithm>
#include <filesystem>
#include <cstdio>
#include <map>
#include <system_error>

namespace cli {

namespace fs = std::filesystem;

namespace {

// The pattern with its %s replaced by `name`.
std::string output_for(const std::string &pattern, const std::string &name) {
    std::string out = pattern;
    const size_t at = out.find("%s");
    if (at != std::string::npos) out.replace(at, 2, name);
    return out;
}

bool names_a_format(const std::string &fn) {
    int ft = -1;
    return qim_guess_filetype(fn.c_str(), &ft) == QIM_OK;
}

}  // namespace

void BatchPlan::add_input(const std::string &in, const std::string &folder) {
    // With a folder, the path below it is kept: in/a/b.tif found under in gives a/b, which the
    // pattern out/%s.png turns into out/a/b.png. Without one, only b is left.
    fs::path name = folder.empty() ? fs::path(in).filename() : fs::path(in).lexically_relative(folder);
    name.replace_extension();
    files.push_back({in, output_for(pattern, name.string())});
}

bool BatchPlan::add_list(const std::string &list, std::string *problem) {
    // Through stdio: the tool's start-up has no iostreams to set up.
    FILE *in = list == "-" ? stdin : std::fopen(list.c_str(), "re");
    if (!in) {
        *problem = "can't read the list " + list;
        return false;
    }
    std::string line;
    // End of file still enters the body while characters are waiting, so a last line without a
    // newline is added too.
    for (int c; (c = std::getc(in)) != EOF || !line.empty();) {
        if (c != EOF && c != '\n') {
            line += char(c);
            continue;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) add_input(line, "");
        line.clear();
        if (c == EOF) break;
    }
    if (in != stdin) std::fclose(in);
    return true;
}

bool BatchPlan::add_folder(const std::string &folder, std::string *problem) {
    std::error_code ec;
    std::vector<std::string> found;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // A separate code, so that an entry whose type can't be read is passed over and does not
        // end the walk.
        std::error_code type_ec;
        if (it->is_regular_file(type_ec) && names_a_format(it->path().filename().string()))
            found.push_back(it->path().string());
    }
    if (ec) {
        *problem = "can't read the folder " + folder + ": " + ec.message();
        return false;
    }
    // Directory order is unspecified; sorting makes it repeatable.
    std::sort(found.begin(), found.end());
    for (const std::string &in : found) add_input(in, folder);
    return true;
}

bool BatchPlan::check(std::string *problem) const {
    const size_t at = pattern.find("%s");
    if (at == std::string::npos || pattern.find('%', at + 2) != std::string::npos ||
        pattern.find('%') != at) {
        *problem = "the output pattern needs one %s and no other %, as in OUTDIR/%s.png";
        return false;
    }
    if (!names_a_format(output_for(pattern, "x"))) {
        *problem = "the output pattern's extension names no format: " + pattern;
        return false;
    }
    std::map<std::string, const BatchFile *> outputs;
    for (const BatchFile &f : files) {
        // Compared as text: out/./a.png and out/a.png count as one output, but links are not
        // followed.
        const std::string key = fs::path(f.out).lexically_normal().string();
        const auto [it, fresh] = outputs.emplace(key, &f);
        if (!fresh) {
            *problem = it->second->in + " and " + f.in + " would both write " + f.out;
            return false;
        }
    }
    return true;
}

int make_folders_for(const std::string &out) {
    const fs::path folder = fs::path(out).parent_path();
    if (folder.empty()) return kOk;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        report(out, "can't make its folder: " + ec.message());
        return kWriteFailed;
    }
    return kOk;
}

}  // namespace cli
