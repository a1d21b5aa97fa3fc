// qimbench: times the library's decoders and encoders on real files.
//   qimbench decode FILE [READ_OPTIONS] [REPEATS]     best time of a full read
//   qimbench encode IN OUT [WRITE_OPTIONS] [REPEATS]  reads IN once, best time of writing OUT
// Prints "<seconds>" of the best repeat on stdout.
#include "vlqim.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Picture {
    ImageHeader ih{};
    PaletteEntry pal[256]{};
    std::vector<uint8_t> data;
};

// Reads a whole file into p. Each step runs only while rc is still zero, so the first failure is
// the one returned, and once the file is open every path reaches the close.
QimStatus read_picture(const char *fn, const char *opt, Picture *p) {
    int ft;
    QimStatus rc = qim_guess_filetype(fn, &ft);
    if (rc) return rc;
    const int fd = qim_io_open(fn, QIM_MODE_READ);
    if (fd < 0) return QIM_READ_FAILED;
    rc = qim_read_header(fn, fd, ft, &p->ih, opt);
    if (!rc) rc = qim_read_palette(fd, ft, &p->ih, p->pal);
    if (!rc) {
        // Rows are padded to whole 32-bit words: 5 pels at 24 bits are 120 bits, (120 + 31) / 32 =
        // 4 words, 16 bytes. Widening to 64 bits first keeps width times depth from overflowing an
        // int.
        const size_t stride = size_t(((int64_t(p->ih.width) * p->ih.depth + 31) / 32) * 4);
        p->data.resize(stride * size_t(p->ih.height));
        rc = qim_read_data(fd, ft, &p->ih, p->data.data());
    }
    qim_io_close(fd);
    return rc;
}

QimStatus write_picture(const char *fn, const char *opt, const Picture &p) {
    int ft;
    QimStatus rc = qim_guess_filetype(fn, &ft);
    if (rc) return rc;
    const int fd = qim_io_create(fn, QIM_MODE_WRITE);
    if (fd < 0) return QIM_WRITE_FAILED;
    rc = qim_write(fn, fd, ft, &p.ih, p.pal, p.data.data(), opt);
    qim_io_close(fd);
    return rc;
}

// Returns the shortest run in seconds, or -1 as soon as one run reports failure; the reason stays
// in the rc that the callers' lambdas capture.
template <typename F>
double best_of(int repeats, F run) {
    double best = 1e30;
    for (int i = 0; i < repeats; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!run()) return -1;
        const std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
        if (d.count() < best) best = d.count();
    }
    return best;
}

}  // namespace

int main(int argc, char **argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    QimStatus rc = QIM_OK;
    double t = -1;
    if (mode == "decode" && argc >= 3) {
        // Arguments go by position, so giving REPEATS means giving the options too, "" for none.
        const char *opt = argc > 3 ? argv[3] : "";
        const int reps = argc > 4 ? std::atoi(argv[4]) : 5;
        // A new Picture for every run puts the allocation of the pixel buffer inside the measured
        // time.
        t = best_of(reps, [&] { Picture p; rc = read_picture(argv[2], opt, &p); return rc == QIM_OK; });
    } else if (mode == "encode" && argc >= 4) {
        const char *opt = argc > 4 ? argv[4] : "";
        const int reps = argc > 5 ? std::atoi(argv[5]) : 5;
        Picture p;
        rc = read_picture(argv[2], "", &p);
        // The input is read once, outside the clock. Each run creates and closes OUT anew, so both
        // are timed.
        if (rc == QIM_OK) t = best_of(reps, [&] { rc = write_picture(argv[3], opt, p); return rc == QIM_OK; });
    } else {
        std::fprintf(stderr, "usage: qimbench decode FILE [OPTS] [REPEATS] | encode IN OUT [OPTS] [REPEATS]\n");
        return 1;
    }
    if (rc != QIM_OK) {
        std::fprintf(stderr, "qimbench: %d: %s\n", int(rc), qim_err(rc));
        return 2;
    }
    std::printf("%.6f\n", t);
    return 0;
}
