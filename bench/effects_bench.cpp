// Sinewave and Smooth on one picture, in process: the best of several runs of
// each effect on the machine's threads and on one thread.
//
//   effects_bench PICTURE [REPEATS]     prints "<effect> <threads> <seconds>" lines
#include "effects/effects.h"

#include "read_picture.h"

#include <vlqim.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using Effect = bool (*)(platform::Bitmap &, int);

// Each run works in place on a fresh copy of the picture, made untimed.
double bestOf(int repeats, Effect effect, const platform::Bitmap &in, platform::Bitmap &out, int threads) {
    double best = 1e9;
    for (int i = 0; i < repeats; ++i) {
        std::memcpy(out.bits(), in.bits(), in.byteCount());
        const auto t0 = std::chrono::steady_clock::now();
        if (!effect(out, threads)) std::exit(2);
        const std::chrono::duration<double> t = std::chrono::steady_clock::now() - t0;
        if (t.count() < best) best = t.count();
    }
    return best;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: effects_bench PICTURE [REPEATS]\n");
        return 1;
    }
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 5;
    qim_init();
    auto in = read24BitPicture(argv[1]);
    if (!in) {
        std::fprintf(stderr, "effects_bench: cannot read %s as a 24-bit picture\n", argv[1]);
        return 2;
    }
    auto out = platform::Bitmap::create(in->width(), in->height(), 24);
    if (!out) return 2;
    struct Row {
        const char *name;
        Effect effect;
    };
    const Row rows[] = {{"smooth", effects::smoothInPlace}, {"sinewave", effects::sinewaveInPlace}};
    for (const Row &r : rows)
        for (int threads : {0, 1})
            std::printf("%s %s %.6f\n", r.name, threads ? "1" : "all", bestOf(repeats, r.effect, *in, *out, threads));
    qim_deinit();
    return 0;
}
