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
//
// On large pictures several rows are diffused at once, as a wavefront: a row
// needs, for its pixel x, only the error that the row before it left at x and
// x + 1, so each row follows the one before it a few pixels behind.  Each row
// takes its weight position from a table of the generator's numbers made
// before the rows start, and leaves its errors in a row of its own; so the
// pixels are the same for any number of threads.
#include "tables.h"

#include "parallel.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

namespace qim::reduce {
namespace {

// The pixel loop's helpers are inlined whatever the optimiser would choose.
#define QIM_ALWAYS_INLINE inline __attribute__((always_inline))

class Generator {
public:
    constexpr explicit Generator(uint32_t seed) : seed_(seed) {}
    constexpr uint32_t next() {
        seed_ = seed_ * 1103515245u + 12345u;
        return (seed_ >> 16) & 0x7FFF;
    }
    constexpr uint32_t seed() const { return seed_; }

private:
    uint32_t seed_;
};

// The weight table's values v (0..13055), kept as the shares they give:
// a = v / 256 to the right, b = (v % 256) % (63 - a) below; and the
// generator's state after the table, where every call starts.
struct Shares {
    uint8_t right[256] = {}, down[256] = {};
    uint32_t call_seed = 0;
};

constexpr Shares make_shares() {
    Shares s;
    Generator gen(1);
    for (int i = 0; i < 256; ++i) {
        const uint32_t v = gen.next() % 13056;
        const uint32_t a = v / 256;
        s.right[i] = uint8_t(a);
        s.down[i] = uint8_t((v % 256) % (63 - a));
    }
    s.call_seed = gen.seed();
    return s;
}

constexpr Shares kShares = make_shares();

// A pixel's error e = value - chosen colour lies in -255 .. 255; what stays
// for below-right, e - (e a >> 6) - (e b >> 6), then lies within the error
// range -256 .. 255 for every share in the table, so it needs no clamp.
constexpr bool below_right_share_in_range() {
    for (int i = 0; i < 256; ++i)
        for (int e = -255; e <= 255; ++e) {
            const int rest = e - ((e * kShares.right[i]) >> 6) - ((e * kShares.down[i]) >> 6);
            if (rest < -256 || rest > 255) return false;
        }
    return true;
}
static_assert(below_right_share_in_range());

struct Tables {
    uint8_t near4[256], near7[256], near8[256];  // nearest level, ties to the lower
    uint8_t level4[256], level7[256], level8[256];  // that level's value
    uint8_t vga_bgr[16][3];                          // the VGA colours, blue, green, red
    // The nearest VGA entries of colours, in two steps without a branch
    // between them: each 16^3 cell of colours names a row of vga_fine, which
    // holds for each of the 64 cells of 4^3 colours within it a bit for every
    // entry that is nearest somewhere in it (a single bit: that entry
    // throughout).  The first 16 rows stand for cells of one entry alone.
    uint16_t vga_row[4096];
    uint16_t vga_fine[16 + 4096][64];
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
// disagrees with the search.  Only the entries of `among` are looked at (an
// entry that is never nearest in a larger box around this one can be left
// out).  `candidates` receives a bit for every entry that can be nearest
// somewhere in the box: the nearest entry of a colour is never farther than
// the box's best entry at its farthest.
uint8_t box_nearest(int r0, int g0, int b0, int size, unsigned among, uint16_t *candidates) {
    int lo[16], hi[16];
    int best = -1;
    for (unsigned rest = among; rest; rest &= rest - 1) {
        const int i = __builtin_ctz(rest);
        const PaletteEntry &e = kVgaPalette[i];
        int rmin, rmax, gmin, gmax, bmin, bmax;
        square_bounds(r0, r0 + size - 1, e.r, &rmin, &rmax);
        square_bounds(g0, g0 + size - 1, e.g, &gmin, &gmax);
        square_bounds(b0, b0 + size - 1, e.b, &bmin, &bmax);
        lo[i] = (rmin + gmin + bmin) * vga_weight(i);
        hi[i] = (rmax + gmax + bmax) * vga_weight(i);
        // Only the entry with the smallest largest distance can be nearer
        // than every other over the whole box.
        if (best < 0 || hi[i] < hi[best]) best = i;
    }
    *candidates = 0;
    for (unsigned rest = among; rest; rest &= rest - 1) {
        const int j = __builtin_ctz(rest);
        if (lo[j] <= hi[best]) *candidates = uint16_t(*candidates | 1u << j);
    }
    return *candidates == 1u << best ? uint8_t(best) : 255;
}

void fill_vga_cells(Tables &t) {
    for (int i = 0; i < 16; ++i)
        for (uint16_t &bits : t.vga_fine[i]) bits = uint16_t(1u << i);
    int rows_used = 16;
    for (int cell = 0; cell < 4096; ++cell) {
        const int r0 = (cell >> 8) * 16, g0 = ((cell >> 4) & 15) * 16, b0 = (cell & 15) * 16;
        uint16_t in_cell;
        const uint8_t only = box_nearest(r0, g0, b0, 16, 0xFFFF, &in_cell);
        if (only != 255) {
            t.vga_row[cell] = only;
            continue;
        }
        t.vga_row[cell] = uint16_t(rows_used);
        for (int sub = 0; sub < 64; ++sub) {
            uint16_t candidates;
            const uint8_t one =
                box_nearest(r0 + (sub >> 4) * 4, g0 + ((sub >> 2) & 3) * 4, b0 + (sub & 3) * 4, 4, in_cell, &candidates);
            t.vga_fine[rows_used][sub] = one != 255 ? uint16_t(1u << one) : candidates;
        }
        ++rows_used;
    }
}

// The search among the entries of a mask, in index order (ties go as in the
// whole search, since the nearest entries are all in the mask).
int nearest_vga_among(const Tables &t, int r, int g, int b, unsigned candidates) {
    int best = 0;
    int best_distance = 1966080;
    do {
        const int i = __builtin_ctz(candidates);
        candidates &= candidates - 1;
        const uint8_t *e = t.vga_bgr[i];
        const int db = b - e[0], dg = g - e[1], dr = r - e[2];
        const int d = (dr * dr + dg * dg + db * db) * vga_weight(i);
        if (d < best_distance) best_distance = d, best = i;
    } while (candidates);
    return best;
}

QIM_ALWAYS_INLINE int vga_lookup(const Tables &t, int r, int g, int b) {
    const int cell = (r >> 4) << 8 | (g >> 4) << 4 | b >> 4;
    const unsigned m = t.vga_fine[t.vga_row[cell]][(r >> 2 & 3) << 4 | (g >> 2 & 3) << 2 | (b >> 2 & 3)];
    if ((m & (m - 1)) == 0) return __builtin_ctz(m);
    return nearest_vga_among(t, r, g, b, m);
}

const Tables &tables() {
    std::call_once(g_tables_once, [] {
        fill_nearest(g_tables.near4, kRamp4, 4);
        fill_nearest(g_tables.near7, kRamp7, 7);
        fill_nearest(g_tables.near8, kRamp8, 8);
        for (int v = 0; v < 256; ++v) {
            g_tables.level4[v] = kRamp4[g_tables.near4[v]];
            g_tables.level7[v] = kRamp7[g_tables.near7[v]];
            g_tables.level8[v] = kRamp8[g_tables.near8[v]];
        }
        for (int i = 0; i < 16; ++i) {
            g_tables.vga_bgr[i][0] = kVgaPalette[i].b;
            g_tables.vga_bgr[i][1] = kVgaPalette[i].g;
            g_tables.vga_bgr[i][2] = kVgaPalette[i].r;
        }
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

QIM_ALWAYS_INLINE uint8_t clamp_byte(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }
QIM_ALWAYS_INLINE int16_t clamp_error(int v) { return int16_t(v < -256 ? -256 : v > 255 ? 255 : v); }

// What each conversion chooses for a pixel and how it stores it.  choose()
// gets the blue, green, red values and returns the output, leaving the colour
// it stands for in o0, o1, o2 (blue, green, red).
struct VgaOutput {
    static constexpr int kDepth = 4;
    const Tables &t;
    QIM_ALWAYS_INLINE int choose(int c0, int c1, int c2, int &o0, int &o1, int &o2) const {
        const int index = vga_lookup(t, c2, c1, c0);
        const uint8_t *e = t.vga_bgr[index];
        o0 = e[0], o1 = e[1], o2 = e[2];
        return index;
    }
    // An even pixel writes its byte whole (low nibble 0), an odd one fills
    // the low nibble; without a branch, which the alternation would mislead.
    static QIM_ALWAYS_INLINE void store(uint8_t *row, int x, int value) {
        uint8_t &byte = row[x / 2];
        const int keep = -(x & 1) & 0xF0, shift = (~x & 1) << 2;
        byte = uint8_t((byte & keep) | value << shift);
    }
};

struct Output7r8g4b {
    static constexpr int kDepth = 8;
    const Tables &t;
    QIM_ALWAYS_INLINE int choose(int c0, int c1, int c2, int &o0, int &o1, int &o2) const {
        o0 = t.level4[c0], o1 = t.level8[c1], o2 = t.level7[c2];
        return index_7r8g4b(t.near7[c2], t.near8[c1], t.near4[c0]);
    }
    static QIM_ALWAYS_INLINE void store(uint8_t *row, int x, int value) { row[x] = uint8_t(value); }
};

struct MaskedOutput {
    static constexpr int kDepth = 24;
    int m0, m1, m2;  // blue, green, red
    QIM_ALWAYS_INLINE int choose(int c0, int c1, int c2, int &o0, int &o1, int &o2) const {
        o0 = c0 & m0, o1 = c1 & m1, o2 = c2 & m2;
        return o0 | o1 << 8 | o2 << 16;
    }
    static QIM_ALWAYS_INLINE void store(uint8_t *row, int x, int value) {
        row[3 * x] = uint8_t(value), row[3 * x + 1] = uint8_t(value >> 8), row[3 * x + 2] = uint8_t(value >> 16);
    }
};

// One channel of one pixel: its error e goes a/64 to the right (returned:
// the right neighbour's value, from its byte with the error above added), b/64
// below, where it joins what the pixel to the left left below-right, and the
// rest below-right (kept in `pending`).
QIM_ALWAYS_INLINE int spread(int e, int a, int b, int &pending, int16_t &below, int next) {
    const int right = (e * a) >> 6;  // arithmetic: rounds towards minus infinity
    const int down = (e * b) >> 6;
    below = clamp_error(pending + down);
    pending = e - right - down;  // in range: see below_right_share_in_range()
    return clamp_byte(next + right);
}

// Adds the error the row before left to the row's own bytes, clamped, for
// the channel positions [from, to): apart from the pixel loop, whose chain
// from pixel to pixel it would lengthen, and in a loop the compiler can
// vectorise.
#if defined(__GNUC__) && !defined(__clang__)
#define QIM_VECTORISE __attribute__((optimize("tree-vectorize")))  // GCC's -O2 vectorises little
#else
#define QIM_VECTORISE
#endif
QIM_VECTORISE void add_error_above(uint8_t *__restrict work,
                                                                 const int16_t *__restrict above, size_t from,
                                                                 size_t to) {
    for (size_t k = from; k < to; ++k) {
        int16_t v = int16_t(work[k] + above[k]);  // -256 .. 510
        v = v < 0 ? int16_t(0) : v;
        work[k] = uint8_t(v > 255 ? int16_t(255) : v);
    }
}

// The state of one call, shared by the threads that diffuse its rows.
struct Diffusion {
    int w = 0, h = 0;
    const uint8_t *src = nullptr;
    uint8_t *dst = nullptr;
    size_t ss = 0, ds = 0;
    const uint32_t *row_position = nullptr;  // each row's weight position
    int16_t *errors = nullptr;               // `ring` rows of 3w: what row y leaves for row y + 1
    const int16_t *no_error = nullptr;       // 3w zeros, for row 0
    int ring = 0;
    // Per ring row: (y << 32) | pixels of row y whose errors are final; and
    // for the one row that may wait on it, a flag that it sleeps and a count
    // it sleeps on (bumped when the flag is seen).
    struct alignas(64) Progress {  // a cache line each: rows publish often
        std::atomic<uint64_t> value{0};
        std::atomic<bool> sleeping{false};
        std::atomic<uint32_t> wakes{0};
    };
    Progress *progress = nullptr;
    std::atomic<int> next_row{0};
};

// Pixels a row diffuses between two looks at the row before it.
constexpr int kChunk = 128;

inline void pause_briefly() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Waits until row y has finished `pixels` pixels: a short spin, then a sleep
// in the kernel, so that a row whose thread the system has put aside does not
// keep the rows behind it busy.  The row that publishes wakes the sleeper
// only when it sees the flag; the order of the flag, the count and the
// progress (all sequentially consistent) makes sure that either the sleeper
// sees the progress or the publisher sees the flag and changes the count.
void wait_for(const Diffusion &d, int y, int pixels) {
    const uint64_t want = uint64_t(y) << 32 | uint32_t(pixels);
    Diffusion::Progress &p = d.progress[y % d.ring];
    for (int spins = 0; spins < 2000; ++spins) {
        if (p.value.load(std::memory_order_acquire) >= want) return;
        pause_briefly();
    }
    for (;;) {
        const uint32_t wakes = p.wakes.load();
        p.sleeping.store(true);
        if (p.value.load() >= want) break;
        p.wakes.wait(wakes);
    }
    p.sleeping.store(false, std::memory_order_relaxed);
}

void publish(const Diffusion &d, int y, int pixels) {
    Diffusion::Progress &p = d.progress[y % d.ring];
    p.value.store(uint64_t(y) << 32 | uint32_t(pixels));
    if (p.sleeping.load()) {
        p.wakes.fetch_add(1);
        p.wakes.notify_one();
    }
}

// One row y, from its copy in `work`: the error that row y - 1 left is added
// to the pixels a chunk at a time, once that row has left it; then each
// pixel's own error goes a/64 to the right neighbour at once, b/64 to the
// pixel below and the rest below and to the right, each addition clamped on
// its own.  The channel values and the error for the position below-right
// are carried in locals (stores through byte pointers would make the
// compiler reload everything).
template <typename Output>
void diffuse_row(const Output &out, const Diffusion &d, int y, uint8_t *work) {
    const int w = d.w;
    const int16_t *above = y == 0 ? d.no_error : d.errors + size_t(y - 1) % size_t(d.ring) * 3 * size_t(w);
    int16_t *below = d.errors + size_t(y) % size_t(d.ring) * 3 * size_t(w);
    uint8_t *row = d.dst + size_t(y) * d.ds;
    uint32_t p = d.row_position[y];
    int c0 = 0, c1 = 0, c2 = 0;
    int p0 = 0, p1 = 0, p2 = 0;  // what the previous pixel left below-right, i.e. below this one
    for (int x0 = 0; x0 < w; x0 += kChunk) {
        const int x1 = x0 + kChunk < w ? x0 + kChunk : w;
        // This chunk reads the error above its pixels and the next one.
        if (y > 0) wait_for(d, y - 1, x1 < w ? x1 + 1 : w);
        const int inner_end = x1 < w ? x1 : w - 1;  // pixels with a right neighbour
        // Pixels x0 + 1 .. inner_end (and 0 in the first chunk) now take the
        // error from above; pixel x0 took it in the chunk before.
        add_error_above(work, above, x0 == 0 ? 0 : 3 * size_t(x0 + 1), 3 * size_t(inner_end + 1));
        if (x0 == 0) c0 = work[0], c1 = work[1], c2 = work[2];
        for (int x = x0; x < inner_end; ++x) {
            int o0, o1, o2;
            out.store(row, x, out.choose(c0, c1, c2, o0, o1, o2));
            const int a = kShares.right[p & 255], b = kShares.down[p & 255];
            ++p;
            const size_t k = 3 * size_t(x);
            c0 = spread(c0 - o0, a, b, p0, below[k], work[k + 3]);
            c1 = spread(c1 - o1, a, b, p1, below[k + 1], work[k + 4]);
            c2 = spread(c2 - o2, a, b, p2, below[k + 2], work[k + 5]);
        }
        if (x1 == w) {
            // The last pixel's rightward and below-right shares fall on the
            // spare positions: lost.
            int o0, o1, o2;
            out.store(row, w - 1, out.choose(c0, c1, c2, o0, o1, o2));
            const int b = kShares.down[p & 255];
            const size_t k = 3 * size_t(w - 1);
            below[k] = clamp_error(p0 + (((c0 - o0) * b) >> 6));
            below[k + 1] = clamp_error(p1 + (((c1 - o1) * b) >> 6));
            below[k + 2] = clamp_error(p2 + (((c2 - o2) * b) >> 6));
        }
        publish(d, y, x1);
    }
}

// Each thread takes the next row not yet taken, so rows are taken in order
// and finish in order; at most as many rows as threads are under way, so a
// ring of one error row more than that is never overwritten while read.
template <typename Output>
void diffuse_rows(const Output &out, Diffusion &d) {
    std::unique_ptr<uint8_t[]> work(new (std::nothrow) uint8_t[d.ss]);
    if (!work) return;  // the other threads take the rows; none taken: the call fails
    for (;;) {
        const int y = d.next_row.fetch_add(1, std::memory_order_relaxed);
        if (y >= d.h) break;
        // The whole source row is copied before its destination row is
        // written, and a row writes only after the row before it has begun,
        // so converting in place is safe (ds <= ss).
        std::memcpy(work.get(), d.src + size_t(y) * d.ss, d.ss);
        diffuse_row(out, d, y, work.get());
    }
}

constexpr uint64_t kMinParallelPixels = uint64_t(1) << 18;
// Every row waits on the row before it, so a thread the system puts aside
// holds up all the rows behind it: the rows take only the cores the machine
// leaves idle (one on a machine busier than its cores), up to the library's
// most threads by default.
constexpr int kMostRowsUnderWay = kMaxWorkers;

template <typename Output>
int diffuse(const ImageHeader *ih, const uint8_t *src, uint8_t *dst, const Output &out) {
    if (!ih || !src || !dst || !addressable(ih)) return 0;
    const int w = ih->width, h = ih->height;
    if (w == 0 || h == 0) return 1;
    const size_t channels = 3 * size_t(w);
    const int workers =
        h > 1 ? lockstep_worker_count(uint64_t(w) * uint64_t(h), kMinParallelPixels, kMostRowsUnderWay) : 1;
    const int ring = workers + 1;

    std::unique_ptr<int16_t[]> errors(new (std::nothrow) int16_t[channels * size_t(ring + 1)]);
    std::unique_ptr<uint32_t[]> positions(new (std::nothrow) uint32_t[size_t(h)]);
    std::unique_ptr<Diffusion::Progress[]> progress(new (std::nothrow) Diffusion::Progress[size_t(ring)]);
    if (!errors || !positions || !progress) return 0;

    Diffusion d;
    d.w = w, d.h = h, d.src = src, d.dst = dst;
    d.ss = image_stride(w, 24), d.ds = image_stride(w, Output::kDepth);
    Generator gen(kShares.call_seed);
    for (int y = 0; y < h; ++y) positions[size_t(y)] = gen.next();
    d.row_position = positions.get();
    d.errors = errors.get();
    std::memset(errors.get() + channels * size_t(ring), 0, channels * sizeof(int16_t));
    d.no_error = errors.get() + channels * size_t(ring);
    d.ring = ring;
    d.progress = progress.get();

    auto rows = [&] { diffuse_rows(out, d); };
    if (workers == 1) rows();
    else run_workers(workers, rows);
    return d.next_row.load() >= h ? 1 : 0;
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
    return diffuse(ih, src, dst, MaskedOutput{bm, gm, rm});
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
