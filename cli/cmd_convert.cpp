#include "commands.h"
#include "picture_io.h"

#include <cstdio>
#include <cstring>

namespace cli {

const Command kConvertCommand = {
    "convert", "convert a picture from one format to another",
    "usage: vlqim convert IN OUT [-r READ_OPTIONS] [-w WRITE_OPTIONS] [--max-bytes N]\n\n"
    "Reads IN and writes OUT, each format chosen by its file name's extension.\n"
    "OUT is replaced only when the whole picture has been written.\n"
    "  -r OPTIONS     the reader's options, e.g. -r index=1\n"
    "  -w OPTIONS     the writer's options, e.g. -w ilace,transcol=0\n"
    "  --max-bytes N  largest pixel buffer to allocate (default 1 GiB, or\n"
    "                 the environment variable VLQIM_MAX_BYTES)\n",
    run_convert};

int run_convert(int argc, char **argv) {
    const char *files[2] = {nullptr, nullptr};
    int n_files = 0;
    const char *read_options = "";
    const char *write_options = "";
    uint64_t max_bytes = max_bytes_from_environment();
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-r") == 0 && i + 1 < argc) read_options = argv[++i];
        else if (std::strcmp(argv[i], "-w") == 0 && i + 1 < argc) write_options = argv[++i];
        else if (std::strcmp(argv[i], "--max-bytes") == 0 && i + 1 < argc) max_bytes = std::strtoull(argv[++i], nullptr, 10);
        else if (argv[i][0] == '-' && argv[i][1]) return usage_error(kConvertCommand, std::string("unknown option ") + argv[i]);
        else if (n_files < 2) files[n_files++] = argv[i];
        else return usage_error(kConvertCommand, "takes two files");
    }
    if (n_files != 2) return usage_error(kConvertCommand, "needs IN and OUT");

    const int in_ft = format_of(files[0]);
    if (in_ft < 0) return kReadFailed;
    const int out_ft = format_of(files[1]);
    if (out_ft < 0) return kWriteFailed;

    Picture pic;
    if (!read_picture(files[0], in_ft, read_options, max_bytes, &pic)) return kReadFailed;

    // A depth change (colour reduction) belongs here, before the capability test.

    FormatInfo out_info;
    qim_query_filetype(out_ft, &out_info);
    const int write_bit = pic.ih.depth == 1 ? QIM_CAN_WRITE1 : pic.ih.depth == 4 ? QIM_CAN_WRITE4
                        : pic.ih.depth == 8 ? QIM_CAN_WRITE8 : QIM_CAN_WRITE24;
    if (!(out_info.flags & write_bit)) {
        report(files[1], std::string(out_info.short_name) + " can't write " + std::to_string(pic.ih.depth) +
                             "-bit pictures; it writes depths " + depth_list(out_info.flags, true));
        return kWriteFailed;
    }
    if (!write_picture_atomically(files[1], out_ft, pic, write_options)) return kWriteFailed;
    return kOk;
}

}  // namespace cli
