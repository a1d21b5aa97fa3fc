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
    // The weight table's values v (0..13055), kept as the shares they give:
    // a = v / 256 to the right, b = (v % 256) % (63 - a) below.
    uint8_t share_right[256], share_down[256];
    uint32_t call_seed;                           // generator state after the weights
    // Nearest VGA entry of each 16^3 cell of colours, or 255 when the cell
    // holds several: then vga_fine[vga_fine_of[cell]] holds the 64 cells of
    // 4^3 colours within it, 255 again where even those are mixed.
    uint8_t vga_cell[4096];
    uint16_t vga_fine_of[4096];
    uint8_t vga_fine[4096][64];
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

// The entry strictly nearer than every other over the whole box of colours
// of side `size` from (r0, g0, b0), or 255: so a table of these never
// disagrees with the search.
uint8_t box_nearest(int r0, int g0, int b0, int size) {
    int lo[16], hi[16];
    for (int i = 0; i < 16; ++i) {
        const PaletteEntry &e = kVgaPalette[i];
        int rmin, rmax, gmin, gmax, bmin, bmax;
        square_bounds(r0, r0 + size - 1, e.r, &rmin, &rmax);
        square_bounds(g0, g0 + size - 1, e.g, &gmin, &gmax);
        square_bounds(b0, b0 + size - 1, e.b, &bmin, &bmax);
        lo[i] = (rmin + gmin + bmin) * vga_weight(i);
        hi[i] = (rmax + gmax + bmax) * vga_weight(i);
    }
    // Only the entry with the smallest largest distance can be nearer than
    // every other over the whole box.
    int best = 0;
    for (int i = 1; i < 16; ++i)
        if (hi[i] < hi[best]) best = i;
    for (int j = 0; j < 16; ++j)
        if (j != best && hi[best] >= lo[j]) return 255;
    return uint8_t(best);
}

void fill_vga_cells(Tables &t) {
    int fine_used = 0;
    for (int cell = 0; cell < 4096; ++cell) {
        const int r0 = (cell >> 8) * 16, g0 = ((cell >> 4) & 15) * 16, b0 = (cell & 15) * 16;
        t.vga_cell[cell] = box_nearest(r0, g0, b0, 16);
        if (t.vga_cell[cell] != 255) continue;
        t.vga_fine_of[cell] = uint16_t(fine_used);
        for (int sub = 0; sub < 64; ++sub)
            t.vga_fine[fine_used][sub] = box_nearest(r0 + (sub >> 4) * 4, g0 + ((sub >> 2) & 3) * 4, b0 + (sub & 3) * 4, 4);
        ++fine_used;
    }
}

int vga_lookup(const Tables &t, int r, int g, int b) {
    const int cell = (r >> 4) << 8 | (g >> 4) << 4 | b >> 4;
    int index = t.vga_cell[cell];
    if (index != 255) return index;
    index = t.vga_fine[t.vga_fine_of[cell]][(r >> 2 & 3) << 4 | (g >> 2 & 3) << 2 | (b >> 2 & 3)];
    return index != 255 ? index : nearest_vga(r, g, b);
}

const Tables &tables() {
    std::call_once(g_tables_once, [] {
        fill_nearest(g_tables.near4, kRamp4, 4);
        fill_nearest(g_tables.near7, kRamp7, 7);
        fill_nearest(g_tables.near8, kRamp8, 8);
        Generator gen(1);
        for (int i = 0; i < 256; ++i) {
            const uint32_t v = gen.next() % 13056;
            const uint32_t a = v / 256;
            g_tables.share_right[i] = uint8_t(a);
            g_tables.share_down[i] = uint8_t((v % 256) % (63 - a));
        }
        g_tables.call_seed = gen.seed();
    });
    return g_tables;
}

// The VGA cell tables cost more to build than the rest: only the VGA
// conversion (and the search test) pays for them.
std::once_flag g_vga_once;
const Tables &vga_tables() {
    const Tables &t = tables();
    std::call_once(g_vga_once, [] { fill_vga_cells(g_tables); });
    return t;
}

inline uint8_t clamp_byte(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }
inline int16_t clamp_error(int v) { return int16_t(v < -256 ? -256 : v > 255 ? 255 : v); }

// What each conversion chooses for a pixel and how it stores it.  choose()
// gets the blue, green, red values and returns the output, leaving the colour
// it stands for in o (blue, green, red).
struct VgaOutput {
    static constexpr int kDepth = 4;
    const Tables &t;
    int choose(const int *c, int *o) const {
        const int index = vga_lookup(t, c[2], c[1], c[0]);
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
    int choose(const int *c, int *o) const {
        const int b = t.near4[c[0]], g = t.near8[c[1]], r = t.near7[c[2]];
        o[0] = kRamp4[b], o[1] = kRamp8[g], o[2] = kRamp7[r];
        return index_7r8g4b(r, g, b);
    }
    static void store(uint8_t *row, int x, int value) { row[x] = uint8_t(value); }
};

struct MaskedOutput {
    static constexpr int kDepth = 24;
    int mask[3];  // blue, green, red
    int choose(const int *c, int *o) const {
        o[0] = c[0] & mask[0], o[1] = c[1] & mask[1], o[2] = c[2] & mask[2];
        return o[0] | o[1] << 8 | o[2] << 16;
    }
    static void store(uint8_t *row, int x, int value) {
        row[3 * x] = uint8_t(value), row[3 * x + 1] = uint8_t(value >> 8), row[3 * x + 2] = uint8_t(value >> 16);
    }
};

// One row: the error of the row before is applied to the work row, then each
// pixel's error goes a/64 to the right neighbour at once, b/64 to the pixel
// below and the rest below and to the right, each addition clamped on its
// own.  The channel values and the error for the position below-right are
// carried in locals (stores through byte pointers would make the compiler
// reload everything).
template <typename Output>
void diffuse_row(const Tables &t, const Output &out, uint8_t *work, int16_t *error, int w, uint32_t p,
                 uint8_t *row) {
    const size_t channels = 3 * size_t(w);
    for (size_t k = 0; k < channels; ++k) work[k] = clamp_byte(work[k] + error[k]);
    int c[3] = {work[0], work[1], work[2]};
    int pending[3] = {0, 0, 0};  // what the previous pixel left below-right, i.e. below this one
    for (int x = 0; x < w; ++x) {
        int o[3];
        const int value = out.choose(c, o);
        const int a = t.share_right[p & 255], b = t.share_down[p & 255];
        ++p;
        out.store(row, x, value);
        const bool last = x + 1 == w;
        int16_t *e_here = error + 3 * size_t(x);
        for (int i = 0; i < 3; ++i) {
            const int e = c[i] - o[i];
            const int right = (e * a) >> 6;  // arithmetic: rounds towards minus infinity
            const int down = (e * b) >> 6;
            const int diag = e - right - down;
            e_here[i] = clamp_error(pending[i] + down);
            pending[i] = clamp_error(diag);
            // The last pixel's rightward share falls on the spare bytes: lost.
            c[i] = last ? 0 : clamp_byte(work[3 * size_t(x + 1) + i] + right);
        }
    }
    for (int i = 0; i < 3; ++i) error[channels + i] = int16_t(pending[i]);
}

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
        diffuse_row(t, out, work.get(), error.get(), w, gen.next(), dst + size_t(y) * ds);
    }
    return 1;
}

}  // namespace

int nearest_vga_index(int r, int g, int b) { return vga_lookup(vga_tables(), r, g, b); }

int nearest_vga_by_search(int r, int g, int b) { return nearest_vga(r, g, b); }

}  // namespace qim::reduce

using namespace qim::reduce;

extern "C" {

int qim_errdiff_VGA(const ImageHeader *ih, const uint8_t *src, uint8_t *dst) {
    return diffuse(ih, src, dst, VgaOutput{vga_tables()});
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
