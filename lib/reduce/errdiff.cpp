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
    // Each VGA entry and its colour as one word: the index, then blue,
    // green and red a byte each.
    uint32_t vga_word[16];
    // The nearest VGA entries of colours, in one load: for each of the 64^3
    // boxes of 4^3 colours (red, green, blue, the box's index their top six
    // bits each), the word of the entry nearest throughout, or kAmbiguous
    // with a bit for every entry that is nearest somewhere in it from bit 16
    // on.
    uint32_t vga_nearest[1 << 18];
};

constexpr uint32_t kAmbiguous = 0x80;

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

// The index of the 4^3 box of colours from (r, g, b) in vga_nearest.
constexpr int vga_box(int r, int g, int b) { return (r >> 2) << 12 | (g >> 2) << 6 | b >> 2; }

// The boxes of side `size` from (r0, g0, b0) (size a power of two from 4
// to 256), among the entries of `among`: where one entry is nearest
// throughout, every box of 4^3 colours in it takes that entry; else each
// eighth is looked at in turn, among the entries that can be nearest
// somewhere in the whole, down to the boxes of 4^3 colours, which keep
// their candidates.  Most of the space is settled in large pieces.
void fill_vga_boxes(Tables &t, int r0, int g0, int b0, int size, unsigned among) {
    uint16_t candidates;
    const uint8_t one = box_nearest(r0, g0, b0, size, among, &candidates);
    if (one == 255 && size > 4) {
        const int half = size / 2;
        for (int i = 0; i < 8; ++i)
            fill_vga_boxes(t, r0 + (i >> 2) * half, g0 + ((i >> 1) & 1) * half, b0 + (i & 1) * half, half, candidates);
        return;
    }
    const uint32_t entry = one != 255 ? t.vga_word[one] : kAmbiguous | uint32_t(candidates) << 16;
    for (int r = r0; r < r0 + size; r += 4)
        for (int g = g0; g < g0 + size; g += 4)
            for (int b = b0; b < b0 + size; b += 4) t.vga_nearest[vga_box(r, g, b)] = entry;
}

void fill_vga_cells(Tables &t) { fill_vga_boxes(t, 0, 0, 0, 256, 0xFFFF); }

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

// The word (see vga_word) of the VGA entry nearest to a colour.
QIM_ALWAYS_INLINE uint32_t vga_lookup(const Tables &t, int r, int g, int b) {
    const uint32_t entry = t.vga_nearest[vga_box(r, g, b)];
    if (!(entry & kAmbiguous)) return entry;
    return t.vga_word[nearest_vga_among(t, r, g, b, entry >> 16)];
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
            const PaletteEntry &e = kVgaPalette[i];
            g_tables.vga_bgr[i][0] = e.b;
            g_tables.vga_bgr[i][1] = e.g;
            g_tables.vga_bgr[i][2] = e.r;
            g_tables.vga_word[i] = uint32_t(i) | uint32_t(e.b) << 8 | uint32_t(e.g) << 16 | uint32_t(e.r) << 24;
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

// What each conversion chooses for a pixel and how it stores it.  choose()
// gets the blue, green, red values and returns the output, leaving the colour
// it stands for in o0, o1, o2 (blue, green, red).
struct VgaOutput {
    static constexpr int kDepth = 4;
    const Tables &t;
    QIM_ALWAYS_INLINE int choose(int c0, int c1, int c2, int &o0, int &o1, int &o2) const {
        const uint32_t word = vga_lookup(t, c2, c1, c0);
        o0 = int(word >> 8 & 255), o1 = int(word >> 16 & 255), o2 = int(word >> 24);
        return int(word & 15);
    }
    // n chosen values from pixel x (even) on, two a byte, high nibble first;
    // an odd last pixel leaves its low nibble 0.
    static QIM_ALWAYS_INLINE void put(uint8_t *row, int x, const int *chosen, int n) {
        uint8_t *out = row + x / 2;
        int i = 0;
        for (; i + 1 < n; i += 2) *out++ = uint8_t(chosen[i] << 4 | chosen[i + 1]);
        if (i < n) *out = uint8_t(chosen[i] << 4);
    }
};

struct Output7r8g4b {
    static constexpr int kDepth = 8;
    const Tables &t;
    QIM_ALWAYS_INLINE int choose(int c0, int c1, int c2, int &o0, int &o1, int &o2) const {
        o0 = t.level4[c0], o1 = t.level8[c1], o2 = t.level7[c2];
        return index_7r8g4b(t.near7[c2], t.near8[c1], t.near4[c0]);
    }
    static QIM_ALWAYS_INLINE void put(uint8_t *row, int x, const int *chosen, int n) {
        for (int i = 0; i < n; ++i) row[x + i] = uint8_t(chosen[i]);
    }
};

struct MaskedOutput {
    static constexpr int kDepth = 24;
    int m0, m1, m2;  // blue, green, red
    QIM_ALWAYS_INLINE int choose(int c0, int c1, int c2, int &o0, int &o1, int &o2) const {
        o0 = c0 & m0, o1 = c1 & m1, o2 = c2 & m2;
        return o0 | o1 << 8 | o2 << 16;
    }
    static QIM_ALWAYS_INLINE void put(uint8_t *row, int x, const int *chosen, int n) {
        for (int i = 0; i < n; ++i) {
            uint8_t *p = row + 3 * size_t(x + i);
            p[0] = uint8_t(chosen[i]), p[1] = uint8_t(chosen[i] >> 8), p[2] = uint8_t(chosen[i] >> 16);
        }
    }
};

// One channel of one pixel: its error e goes a/64 to the right (returned:
// the right neighbour's value, from its byte with the error above added), b/64
// below, where it joins what the pixel to the left left below-right, and the
// rest below-right (kept in `pending`).
QIM_ALWAYS_INLINE int spread(int e, int a, int b, int &pending, int16_t &below, int next) {
    const int right = (e * a) >> 6;  // arithmetic: rounds towards minus infinity
    const int down = (e * b) >> 6;
    below = int16_t(pending + down);  // -503 .. 501: see add_error_above
    pending = e - right - down;  // in range: see below_right_share_in_range()
    return clamp_byte(next + right);
}

// Adds the error the row before left to the row's own bytes, clamped, for
// the channel positions [from, to): apart from the pixel loop, whose chain
// from pixel to pixel it would lengthen, and in a loop the compiler can
// vectorise.  The error is stored unclamped: clamping it to -256 .. 255
// first would change nothing, since a byte (0 .. 255) and an error above
// 255 give 255 either way, and one below -256 gives 0.
#if defined(__GNUC__) && !defined(__clang__)
#define QIM_VECTORISE __attribute__((optimize("tree-vectorize")))  // GCC's -O2 vectorises little
#else
#define QIM_VECTORISE
#endif
QIM_VECTORISE void add_error_above(uint8_t *__restrict work,
                                                                 const int16_t *__restrict above, size_t from,
                                                                 size_t to) {
    for (size_t k = from; k < to; ++k) {
        int16_t v = int16_t(work[k] + above[k]);  // -503 .. 756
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

// Pauses a waiting row spins before it sleeps: about a millisecond here
// (22 ns a pause).  A sleep and its wake-up cost far more than the rows
// gain, and one row's sleep holds up the rows behind it: 4096 x 4096 to the
// 16 colours on 8 threads took 0.095 s spinning 2000 pauses (44 us), 0.064 s
// spinning 20000 and 0.049 s spinning 50000; to 7R8G4B 0.120, 0.060 and
// 0.044 s (one thread: 0.22 and 0.10 s).
constexpr int kSpins = 50000;

// Waits until row y has finished `pixels` pixels: a spin, then a sleep
// in the kernel, so that a row whose thread the system has put aside does not
// keep the rows behind it busy.  The row that publishes wakes the sleeper
// only when it sees the flag; the order of the flag, the count and the
// progress (all sequentially consistent) makes sure that either the sleeper
// sees the progress or the publisher sees the flag and changes the count.
void wait_for(const Diffusion &d, int y, int pixels) {
    const uint64_t want = uint64_t(y) << 32 | uint32_t(pixels);
    Diffusion::Progress &p = d.progress[y % d.ring];
    for (int spins = 0; spins < kSpins; ++spins) {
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
        int chosen[kChunk];  // the chunk's outputs, written to the row after it
        for (int x = x0; x < inner_end; ++x) {
            int o0, o1, o2;
            chosen[x - x0] = out.choose(c0, c1, c2, o0, o1, o2);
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
            chosen[w - 1 - x0] = out.choose(c0, c1, c2, o0, o1, o2);
            const int b = kShares.down[p & 255];
            const size_t k = 3 * size_t(w - 1);
            below[k] = int16_t(p0 + (((c0 - o0) * b) >> 6));
            below[k + 1] = int16_t(p1 + (((c1 - o1) * b) >> 6));
            below[k + 2] = int16_t(p2 + (((c2 - o2) * b) >> 6));
        }
        out.put(row, x0, chosen, x1 - x0);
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

// Rows go side by side from 2048 x 2048 pixels on: below, the rows' waits
// on one another cost more than the threads gain (one thread against all
// the cores, to the 16 colours: 512 x 512 8 ms against 32 ms, 1024 x 1024
// 19 ms either way, 2048 x 2048 62 ms against 43 ms).
constexpr uint64_t kMinParallelPixels = uint64_t(1) << 22;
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

int nearest_vga_index(int r, int g, int b) { return int(vga_lookup(vga_tables(), r, g, b) & 15); }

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
