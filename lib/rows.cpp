// Byte shuffles over whole rows of pixels, shared by the codecs.  Each is one
// plain function (not inlined into its callers, so its speed does not depend
// on the optimiser's choices there), with an SSSE3 body where the processor
// has one and a portable loop elsewhere.
#include "internal.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define QIM_HAVE_SSSE3_PATH 1
#endif

namespace qim {

namespace {

void swap_red_blue_portable(const uint8_t *src, uint8_t *dst, size_t pixels) {
    for (size_t x = 0; x < pixels; ++x, src += 3, dst += 3) {
        const uint8_t a = src[0], b = src[1], c = src[2];
        dst[0] = c, dst[1] = b, dst[2] = a;
    }
}

#ifdef QIM_HAVE_SSSE3_PATH
// Sixteen pixels (48 bytes) a step: three vectors in, three out, each output
// byte taken from one of the two or three input vectors by a shuffle that
// zeroes the lanes it does not fill.  All three loads come before the stores,
// so in place a step never reads what it has just written.
struct SwapMasks {
    __m128i m[3][3];  // [output vector][input vector]
};

SwapMasks make_swap_masks() {
    alignas(16) int8_t lanes[3][3][16];
    for (int o = 0; o < 3; ++o)
        for (int lane = 0; lane < 16; ++lane) {
            const int j = 16 * o + lane;
            const int from = j - j % 3 + 2 - j % 3;  // byte 0 <-> byte 2 of its pixel
            for (int i = 0; i < 3; ++i)
                lanes[o][i][lane] = int8_t(from / 16 == i ? from % 16 : 0x80);
        }
    SwapMasks masks;
    for (int o = 0; o < 3; ++o)
        for (int i = 0; i < 3; ++i) masks.m[o][i] = _mm_load_si128(reinterpret_cast<const __m128i *>(lanes[o][i]));
    return masks;
}

__attribute__((target("ssse3"))) void swap_red_blue_ssse3(const uint8_t *src, uint8_t *dst, size_t pixels) {
    static const SwapMasks masks = make_swap_masks();
    const __m128i(&m)[3][3] = masks.m;
    size_t x = 0;
    for (; x + 16 <= pixels; x += 16) {
        const __m128i *in = reinterpret_cast<const __m128i *>(src + 3 * x);
        const __m128i a = _mm_loadu_si128(in), b = _mm_loadu_si128(in + 1), c = _mm_loadu_si128(in + 2);
        const __m128i o0 = _mm_or_si128(_mm_shuffle_epi8(a, m[0][0]), _mm_shuffle_epi8(b, m[0][1]));
        const __m128i o1 = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, m[1][0]), _mm_shuffle_epi8(b, m[1][1])),
                                        _mm_shuffle_epi8(c, m[1][2]));
        const __m128i o2 = _mm_or_si128(_mm_shuffle_epi8(b, m[2][1]), _mm_shuffle_epi8(c, m[2][2]));
        __m128i *out = reinterpret_cast<__m128i *>(dst + 3 * x);
        _mm_storeu_si128(out, o0);
        _mm_storeu_si128(out + 1, o1);
        _mm_storeu_si128(out + 2, o2);
    }
    swap_red_blue_portable(src + 3 * x, dst + 3 * x, pixels - x);
}

// Asked of the processor here, once, at the first row that needs it: the
// compiler's own test needs its runtime's constructor, which asks the
// processor for every feature at every start of every program that loads
// the library (CPUID instructions, each a trap to the hypervisor on a
// virtual machine: 2 to 3 % of a 512 x 512 conversion here).
bool have_ssse3() {
    static const bool yes = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        return __get_cpuid(1, &a, &b, &c, &d) != 0 && (c & bit_SSSE3) != 0;
    }();
    return yes;
}
#endif

}  // namespace

void swap_red_blue(const uint8_t *src, uint8_t *dst, size_t pixels) {
#ifdef QIM_HAVE_SSSE3_PATH
    if (have_ssse3()) return swap_red_blue_ssse3(src, dst, pixels);
#endif
    swap_red_blue_portable(src, dst, pixels);
}

}  // namespace qim
