// Error diffusion from 24-bit data to the VGA palette, to 7R8G4B and to
// masked 24-bit data.  Each pixel's quantisation error is split between its
// right, lower and lower-right neighbours with weights drawn from a table of
// pseudo-random values; rows are taken in buffer order, so error flows upward
// in the picture.
//
// The generator (seed * 1103515245 + 12345, number = (seed / 65536) % 32768)
// fills the weight table once, from seed 1; every call then starts its own
// copy of the generator where the table's set-up left it.  So a call's output
// depends only on its input, and calls on several threads do not disturb
// each other.
#include "tables.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

namespace qim::reduce {
namespace {

class Generator {
public:
    explicit Generator(uint32_t seed) : seed_(seed) {}
    uint32_t next() {
        seed_ = seed_ * 1103515245u + 12345u;
        return (seed_ >> 16) & 0x7FFF;
    }
    uint32_t seed() const { return seed_; }

private:
    uint32_t seed_;
};

struct Tables {
    uint8_t near4[256], near7[256], near8[256];  // nearest level, ties to the lower
    uint16_t weights[256];                        // 0..13055: a = v / 256, b = v % 256
    uint32_t call_seed;                           // generator state after the weights
    uint8_t vga_cell[4096];                       // nearest VGA entry of a 16^3 cell, 255 if not one
};

Tables g_tables;
std::once_flag g_tables_once;

void fill_nearest(uint8_t *table, const uint8_t *ramp, int levels) {
    for (int v = 0; v < 256; ++v) {
        int best = 0;
        for (int i = 1; i < levels; ++i)
            if (std::abs(v - ramp[i]) < std::abs(v - ramp[best])) best = i;
        table[v] = uint8_t(best);
    }
}

int vga_weight(int index) { return index == 7 || index == 8 ? 8 : 1; }

// The nearest VGA entry by squared distance, greys weighted eight times;
// a later entry wins only when strictly nearer.
int nearest_vga(int r, int g, int b) {
    int best = 0;
    int best_distance = 1966080;
    for (int i = 0; i < 16; ++i) {
        const PaletteEntry &e = kVgaPalette[i];
        const int dr = r - e.r, dg = g - e.g, db = b - e.b;
        const int d = (dr * dr + dg * dg + db * db) * vga_weight(i);
        if (d < best_distance) best_distance = d, best = i;
    }
    return best;
}

// Smallest and largest (v - level)^2 for v in [lo, hi].
void square_bounds(int lo, int hi, int level, int *min_sq, int *max_sq) {
    const int near = level < lo ? lo : level > hi ? hi : level;
    const int far = (level - lo > hi - level) ? lo : hi;
    *min_sq = (near - level) * (near - level);
    *max_sq = (far - level) * (far - level);
}

// A cell holds an entry only when that entry is strictly nearer than every
// other over the whole cell, so the table never disagrees with the search.
void fill_vga_cells(uint8_t *cells) {
    for (int cell = 0; cell < 4096; ++cell) {
        const int r0 = (cell >> 8) * 16, g0 = ((cell >> 4) & 15) * 16, b0 = (cell & 15) * 16;
        int lo[16], hi[16];
        for (int i = 0; i < 16; ++i) {
            const PaletteEntry &e = kVgaPalette[i];
            int rmin, rmax, gmin, gmax, bmin, bmax;
            square_bounds(r0, r0 + 15, e.r, &rmin, &rmax);
            square_bounds(g0, g0 + 15, e.g, &gmin, &gmax);
            square_bounds(b0, b0 + 15, e.b, &bmin, &bmax);
            lo[i] = (rmin + gmin + bmin) * vga_weight(i);
            hi[i] = (rmax + gmax + bmax) * vga_weight(i);
        }
        uint8_t answer = 255;
        for (int i = 0; i < 16 && answer == 255; ++i) {
            bool strictly_nearest = true;
            for (int j = 0; j < 16 && strictly_nearest; ++j)
                if (j != i && hi[i] >= lo[j]) strictly_nearest = false;
            if (strictly_nearest) answer = uint8_t(i);
        }
        cells[cell] = answer;
    }
}

const Tables &tables() {
    std::call_once(g_tables_once, [] {
        fill_nearest(g_tables.near4, kRamp4, 4);
        fill_nearest(g_tables.near7, kRamp7, 7);
        fill_nearest(g_tables.near8, kRamp8, 8);
        Generator gen(1);
        for (uint16_t &w : g_tables.weights) w = uint16_t(gen.next() % 13056);
        g_tables.call_seed = gen.seed();
        fill_vga_cells(g_tables.vga_cell);
    });
    return g_tables;
}

inline uint8_t clamp_byte(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }
inline int16_t clamp_error(int v) { return int16_t(v < -256 ? -256 : v > 255 ? 255 : v); }

// What each conversion chooses for a pixel and how it stores it.  choose()
// gets the blue, green, red values and returns the output, leaving the colour
// it stands for in o (blue, green, red).
struct VgaOutput {
    static constexpr int kDepth = 4;
    const Tables &t;
    int choose(const uint8_t *c, int *o) const {
        int index = t.vga_cell[(c[2] >> 4) << 8 | (c[1] >> 4) << 4 | c[0] >> 4];
        if (index == 255) index = nearest_vga(c[2], c[1], c[0]);
        const PaletteEntry &e = kVgaPalette[index];
        o[0] = e.b, o[1] = e.g, o[2] = e.r;
        return index;
    }
    static void store(uint8_t *row, int x, int value) {
        if (x % 2 == 0) row[x / 2] = uint8_t(value << 4);
        else row[x / 2] = uint8_t(row[x / 2] | value);
    }
};

struct Output7r8g4b {
    static constexpr int kDepth = 8;
    const Tables &t;
    int choose(const uint8_t *c, int *o) const {
        const int b = t.near4[c[0]], g = t.near8[c[1]], r = t.near7[c[2]];
        o[0] = kRamp4[b], o[1] = kRamp8[g], o[2] = kRamp7[r];
        return index_7r8g4b(r, g, b);
    }
    static void store(uint8_t *row, int x, int value) { row[x] = uint8_t(value); }
};

struct MaskedOutput {
    static constexpr int kDepth = 24;
    uint8_t mask[3];  // blue, green, red
    int choose(const uint8_t *c, int *o) const {
        o[0] = c[0] & mask[0], o[1] = c[1] & mask[1], o[2] = c[2] & mask[2];
        return o[0] | o[1] << 8 | o[2] << 16;
    }
    static void store(uint8_t *row, int x, int value) {
        row[3 * x] = uint8_t(value), row[3 * x + 1] = uint8_t(value >> 8), row[3 * x + 2] = uint8_t(value >> 16);
    }
};

template <typename Output>
int diffuse(const ImageHeader *ih, const uint8_t *src, uint8_t *dst, const Output &out) {
    if (!ih || !src || !dst || !addressable(ih)) return 0;
    const int w = ih->width, h = ih->height;
    if (w == 0 || h == 0) return 1;
    const Tables &t = tables();
    const size_t ss = row_stride(w, 24), ds = row_stride(w, Output::kDepth);
    const size_t channels = 3 * size_t(w);

    std::unique_ptr<uint8_t[]> work(new (std::nothrow) uint8_t[ss + 3]);
    std::unique_ptr<int16_t[]> error(new (std::nothrow) int16_t[channels + 3]());
    if (!work || !error) return 0;

    Generator gen(t.call_seed);
    for (int y = 0; y < h; ++y) {
        // The whole source row is copied before its destination row is
        // written, so converting in place is safe (ds <= ss).
        std::memcpy(work.get(), src + size_t(y) * ss, ss);
        uint8_t *row = dst + size_t(y) * ds;
        for (size_t k = 0; k < channels; ++k) work[k] = clamp_byte(work[k] + error[k]);
        std::memset(error.get(), 0, (channels + 3) * sizeof(int16_t));

        uint32_t p = gen.next();
        for (int x = 0; x < w; ++x) {
            uint8_t *c = work.get() + 3 * size_t(x);
            int o[3];
            const int value = out.choose(c, o);
            const int v = t.weights[p++ & 255];
            const int a = v >> 8;
            const int b = (v & 255) % (63 - a);
            out.store(row, x, value);
            int16_t *e_here = error.get() + 3 * size_t(x);
            for (int i = 0; i < 3; ++i) {
                const int e = c[i] - o[i];
                const int right = (e * a) >> 6;  // arithmetic: rounds towards minus infinity
                const int down = (e * b) >> 6;
                const int diag = e - right - down;
                c[3 + i] = clamp_byte(c[3 + i] + right);  // the last pixel's lands in the spare bytes
                e_here[i] = clamp_error(e_here[i] + down);
                e_here[3 + i] = clamp_error(e_here[3 + i] + diag);
            }
        }
    }
    return 1;
}

}  // namespace

int nearest_vga_index(int r, int g, int b) {
    const int cell = tables().vga_cell[(r >> 4) << 8 | (g >> 4) << 4 | b >> 4];
    return cell != 255 ? cell : nearest_vga(r, g, b);
}

int nearest_vga_by_search(int r, int g, int b) { return nearest_vga(r, g, b); }

}  // namespace qim::reduce

using namespace qim::reduce;

extern "C" {

int qim_errdiff_VGA(const ImageHeader *ih, const uint8_t *src, uint8_t *dst) {
    return diffuse(ih, src, dst, VgaOutput{tables()});
}

int qim_errdiff_7R8G4B(const ImageHeader *ih, const uint8_t *src, uint8_t *dst) {
    return diffuse(ih, src, dst, Output7r8g4b{tables()});
}

int qim_errdiff_24(const ImageHeader *ih, const uint8_t *src, uint8_t *dst, uint8_t rm, uint8_t gm, uint8_t bm) {
    return diffuse(ih, src, dst, MaskedOutput{{bm, gm, rm}});
}

void qim_errdiff_pal_VGA(PaletteEntry *pal) {
    if (!pal) return;
    tables();
    write_vga_palette(pal);
}

void qim_errdiff_pal_7R8G4B(PaletteEntry *pal) {
    if (!pal) return;
    tables();
    write_7r8g4b_palette(pal);
}

}  // extern "C"
