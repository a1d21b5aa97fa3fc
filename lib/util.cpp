// Option-word search, case-insensitive comparison and the shared size check.
#include "internal.h"

#include <cctype>
#include <climits>
#include <cstdlib>

namespace qim {

namespace {

constexpr const char *kSeparators = " \t,";

// Calls match(token, length) for each token of opt until it returns true;
// returns that token's position in opt.  Works on the caller's string itself,
// so any length is safe and no state outlives the call.
template <typename Match>
const char *find_token(const char *opt, Match match) {
    if (!opt) return nullptr;
    const char *p = opt;
    while (*p) {
        p += std::strspn(p, kSeparators);
        const size_t len = std::strcspn(p, kSeparators);
        if (len == 0) break;
        if (match(p, len)) return p;
        p += len;
    }
    return nullptr;
}

// Parses a decimal number as "%d" does (optional blanks and sign, digits),
// saturating instead of overflowing.  False if there are no digits.
bool parse_decimal(const char *p, bool *negative, unsigned long long *magnitude) {
    while (*p == ' ' || *p == '\t') ++p;
    *negative = false;
    if (*p == '+' || *p == '-') *negative = (*p++ == '-');
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    unsigned long long m = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        if (m < (1ull << 40)) m = m * 10 + unsigned(*p - '0');
    }
    *magnitude = m;
    return true;
}

}  // namespace

bool equal_nocase(const char *a, const char *b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb) return false;
        if (ca == 0) return true;
    }
    return true;
}

const char *find_option_word(const char *opt, const char *word) {
    const size_t wlen = std::strlen(word);
    return find_token(opt, [&](const char *tok, size_t len) {
        return len == wlen && equal_nocase(tok, word, len);
    });
}

const char *find_option_key(const char *opt, const char *key) {
    const size_t klen = std::strlen(key);
    return find_token(opt, [&](const char *tok, size_t len) {
        return len >= klen && equal_nocase(tok, key, klen);
    });
}

bool option_int(const char *opt, const char *key, int *value) {
    const char *at = find_option_key(opt, key);
    if (!at) return false;
    bool negative;
    unsigned long long m;
    if (!parse_decimal(at + std::strlen(key), &negative, &m)) return false;
    if (negative) *value = m > (unsigned long long)INT_MAX + 1 ? INT_MIN : int(-(long long)m);
    else *value = m > (unsigned long long)INT_MAX ? INT_MAX : int(m);
    return true;
}

bool option_uint(const char *opt, const char *key, unsigned *value) {
    const char *at = find_option_key(opt, key);
    if (!at) return false;
    bool negative;
    unsigned long long m;
    if (!parse_decimal(at + std::strlen(key), &negative, &m)) return false;
    const unsigned u = m > UINT_MAX ? UINT_MAX : unsigned(m);
    *value = negative ? 0u - u : u;
    return true;
}

QimStatus check_image_size(int64_t width, int64_t height, int32_t depth, ImageSize *out) {
    if (width < 1 || height < 1) return QIM_BAD_SIZE;
    if (depth != 1 && depth != 4 && depth != 8 && depth != 24) return QIM_BAD_SIZE;
    if (width > INT32_MAX || height > INT32_MAX) return QIM_BAD_SIZE;
    const size_t stride = image_stride(width, depth);  // fits: width * 24 < 2^36
    size_t bytes;
    if (!mul_size(stride, size_t(height), &bytes) || bytes > kMaxImageBytes) return QIM_BAD_SIZE;
    if (out) *out = {stride, bytes};
    return QIM_OK;
}

}  // namespace qim
