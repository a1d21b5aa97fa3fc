// Saving from the program against the tool: for every format and every depth
// it writes, a 4096 x 4096 picture saved the program's way (the snapshot the
// main thread takes, prepData and saveFile) against `vlqim convert` of
// the same picture's file into the same format, in interleaved runs.
//
// Usage: save_bench VLQIM OUT_FOLDER REPEATS INPUT...
// Each INPUT is a picture file, saved into every format that writes its
// depth, or FILE:FORMAT, saved into that format only (for formats with a
// smaller largest size).
#include "pictures/loadsave.h"

#include <QCoreApplication>
#include <QFile>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char **environ;

namespace {

double now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Wall time of one `vlqim convert IN OUT`; negative when it fails.
double timeTool(const std::string &vlqim, const std::string &in, const std::string &out) {
    std::vector<std::string> args = {vlqim, "convert", in, out};
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const double t0 = now();
    pid_t pid = 0;
    int status = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) waitpid(pid, &status, 0);
    const double t = now() - t0;
    posix_spawn_file_actions_destroy(&actions);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? t : -1;
}

// Wall time of one save as the program makes it; negative when it fails.
double timeProgram(const vendrel::NewPicture &loaded, const std::string &out) {
    const double t0 = now();
    vendrel::SaveJob job;
    job.fileName = QString::fromStdString(out);
    job.depth = loaded.depth;
    // What the main thread hands the file thread: a copy of the frame and
    // the picture's palette.
    job.snapshot = loaded.bitmap->clone();
    if (loaded.depth != 24)
        for (int i = 0; i < (1 << loaded.depth); ++i) {
            const PaletteEntry &e = loaded.palette[size_t(i)];
            job.snapshotPalette.push_back(uint32_t(e.r) << 16 | uint32_t(e.g) << 8 | e.b);
        }
    const bool ok = vendrel::prepData(job) == 0 && vendrel::saveFile(job) == QIM_OK;
    const double t = now() - t0;
    return ok ? t : -1;
}

int writeFlag(int depth) {
    return depth == 1 ? QIM_CAN_WRITE1 : depth == 4 ? QIM_CAN_WRITE4 : depth == 8 ? QIM_CAN_WRITE8 : QIM_CAN_WRITE24;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: save_bench VLQIM OUT_FOLDER REPEATS INPUT[:FORMAT]...\n");
        return 1;
    }
    QCoreApplication app(argc, argv);
    const std::string vlqim = argv[1], folder = argv[2];
    const int repeats = std::max(1, std::atoi(argv[3]));
    vendrel::setMemoryBudget(int64_t(1) << 31);

    std::printf("%-8s %5s %11s %10s %10s %8s\n", "format", "depth", "size", "tool s", "program s", "ratio");
    double worst = 0;
    for (int arg = 4; arg < argc; ++arg) {
        std::string input = argv[arg], only;
        if (const size_t colon = input.rfind(':'); colon != std::string::npos) {
            only = input.substr(colon + 1);
            input.resize(colon);
        }
        vendrel::NewPicture loaded;
        loaded.fileName = QString::fromStdString(input);
        const auto show = [](vendrel::BoxKind, const QString &text) {
            std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        };
        if (!vendrel::loadFile(loaded, show)) return 1;
        const int depth = loaded.depth;
        const std::string size = std::to_string(loaded.width) + "x" + std::to_string(loaded.height);
        int n = 0;
        qim_query_n_filetypes(&n);
        for (int ft = 0; ft < n; ++ft) {
            FormatInfo info{};
            qim_query_filetype(ft, &info);
            if (!(info.flags & writeFlag(depth)) || (!only.empty() && only != info.short_name)) continue;
            std::string ext = info.extensions;
            ext = ext.substr(0, ext.find_first_of(" ,\t"));
            std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
            const std::string toolOut = folder + "/tool." + ext, programOut = folder + "/program." + ext;
            double tool = 1e9, program = 1e9;
            bool failed = false;
            for (int r = 0; r < repeats && !failed; ++r) {
                // Interleaved, the order swapped every run, so that the
                // machine's changing load falls on both alike.
                double t, p;
                if (r % 2) {
                    p = timeProgram(loaded, programOut);
                    t = timeTool(vlqim, input, toolOut);
                } else {
                    t = timeTool(vlqim, input, toolOut);
                    p = timeProgram(loaded, programOut);
                }
                failed = t < 0 || p < 0;
                tool = std::min(tool, t);
                program = std::min(program, p);
            }
            if (failed) {
                std::printf("%-8s %5d %11s %10s %10s %8s\n", info.short_name, depth, size.c_str(), "-", "-", "fails");
                continue;
            }
            worst = std::max(worst, program / tool);
            std::printf("%-8s %5d %11s %10.3f %10.3f %8.2f\n", info.short_name, depth, size.c_str(), tool, program,
                        program / tool);
            std::fflush(stdout);
            QFile::remove(QString::fromStdString(toolOut));
            QFile::remove(QString::fromStdString(programOut));
        }
    }
    std::printf("worst ratio program / tool: %.2f (target: at most 1.5)\n", worst);
    return worst <= 1.5 ? 0 : 2;
}
