// X Windows Bitmap format: C source text with two macro definitions for the
// size and an array of 8-bit ("char") or 16-bit ("short") elements holding
// the pixels, least significant bit leftmost, 1 for the foreground (black).
//
// The reader is a small tokenizer and parser for that text.  Its state lives
// in the private area so that read_data goes on where read_header stopped.
#include "codecs.h"

#include <climits>
#include <cstdio>

namespace qim {

namespace {

// ---- constants and records --------------------------------------------------

constexpr QimStatus kExpectedIdentifier = 1300;
constexpr QimStatus kUnexpectedEnd = 1301;
constexpr QimStatus kExpectedCharOrShort = 1302;
constexpr QimStatus kExpectedOpenBracket = 1303;
constexpr QimStatus kExpectedCloseBracket = 1304;
constexpr QimStatus kExpectedEquals = 1305;
constexpr QimStatus kExpectedOpenBrace = 1306;
constexpr QimStatus kExpectedCloseBrace = 1307;
constexpr QimStatus kExpectedComma = 1308;
constexpr QimStatus kExpectedNumber = 1309;
constexpr QimStatus kExpectedSemicolon = 1310;

constexpr size_t kReadBufferSize = 1024;
constexpr size_t kMaxWord = 100;        // longest word or name kept
constexpr size_t kMaxStem = 100;        // characters of the file name used for identifiers
constexpr size_t kDataReadBufferSize = 65536;  // read_data's buffer once the header's is used up
constexpr int kElementsPerLine = 15;

const CodeText kXbmTexts[] = {
    {kExpectedIdentifier, "expected identifier"},
    {kUnexpectedEnd, "unexpected end of file"},
    {kExpectedCharOrShort, "expected char or short"},
    {kExpectedOpenBracket, "expected["},
    {kExpectedCloseBracket, "expected ]"},
    {kExpectedEquals, "expected ="},
    {kExpectedOpenBrace, "expected {"},
    {kExpectedCloseBrace, "expected }"},
    {kExpectedComma, "expected ,"},
    {kExpectedNumber, "expected number"},
    {kExpectedSemicolon, "expected ;"},
};

enum class Token : uint8_t {
    Define, Identifier, Number, Static, Char, Short, Unsigned, Signed,
    OpenBracket, CloseBracket, OpenBrace, CloseBrace, Comma, Semicolon, Equals,
    End, Other,
};

// The text reader.  Trivially copyable: it is kept in the private area, with
// the bytes read ahead in its own buffer.  read_data, once those are used up,
// goes on in a larger buffer of its own (`spare`).
struct TextReader {
    int fd;
    uint32_t pos, count, capacity;
    bool at_end;
    uint8_t element_bits;
    int32_t number;
    uint8_t *data;   // the buffer in use: `own`, or `spare` after a switch
    uint8_t *spare;  // larger buffer to switch to at the next refill, or null
    uint32_t spare_capacity;
    char word[kMaxWord + 1];
    uint8_t own[kReadBufferSize];

    void open(int handle) {
        fd = handle;
        pos = count = 0;
        capacity = kReadBufferSize;
        at_end = false;
        element_bits = 8;
        number = 0;
        data = own;
        spare = nullptr;
        spare_capacity = 0;
        word[0] = 0;
    }
    // After a copy: the buffered bytes are this copy's own.  A state that
    // read_header cannot have left counts as an empty buffer.
    void rebase(uint8_t *larger, uint32_t larger_capacity) {
        data = own;
        capacity = kReadBufferSize;
        if (count > kReadBufferSize || pos > count) pos = count = 0;
        spare = larger;
        spare_capacity = larger_capacity;
    }

    // Next character, or -1 at the end of the file (a failed read is the end).
    int get() { return pos < count ? data[pos++] : refill(); }
    // Steps back over the character get() just gave (none at the end).
    void unget(int c) {
        if (c >= 0) --pos;
    }

private:
    int refill() {
        if (at_end) return -1;
        if (spare) {
            data = spare;
            capacity = spare_capacity;
            spare = nullptr;
        }
        const int got = io_read_some(fd, data, int(capacity));
        if (got <= 0) {
            at_end = true;
            pos = count = 0;
            return -1;
        }
        pos = 1;
        count = uint32_t(got);
        return data[0];
    }
};

static_assert(sizeof(TextReader) <= sizeof(ImageHeader::priv));

// Character classes, by table: the tokenizer looks at every byte of the text.
// The classifiers take a character as 0..255, or -1 for the end of the file.
enum : uint8_t { kSpace = 1, kLetter = 2, kDigit = 4, kUnderscore = 8 };

struct CharTables {
    uint8_t cls[257];    // indexed by character + 1, so that -1 (the end) is 0
    uint8_t value[257];  // digit value in base 16 (and below), or 99
    constexpr CharTables() : cls(), value() {
        for (int c = 0; c < 256; ++c) {
            uint8_t k = 0, v = 99;
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') k = kSpace;
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) k = kLetter;
            if (c >= '0' && c <= '9') k = kDigit, v = uint8_t(c - '0');
            if (c >= 'a' && c <= 'f') v = uint8_t(c - 'a' + 10);
            if (c >= 'A' && c <= 'F') v = uint8_t(c - 'A' + 10);
            if (c == '_') k = kUnderscore;
            cls[c + 1] = k;
            value[c + 1] = v;
        }
        value[0] = 99;
    }
};
constexpr CharTables kChars;

bool is_space(int c) { return kChars.cls[c + 1] & kSpace; }
bool is_letter(int c) { return kChars.cls[c + 1] & kLetter; }
bool is_digit(int c) { return kChars.cls[c + 1] & kDigit; }
bool is_word_char(int c) { return kChars.cls[c + 1] & (kLetter | kDigit | kUnderscore); }

// Value of c as a digit of `base` (8, 10 or 16), or -1.
int digit_value(int c, int base) {
    const int v = kChars.value[c + 1];
    return v < base ? v : -1;
}

// ---- scanning ---------------------------------------------------------------

int skip_space(TextReader *r) {
    int c;
    do c = r->get();
    while (is_space(c));
    return c;
}

// Digits of `base` after the number's first part; the value saturates at the
// range of a signed 32-bit number.
int32_t scan_digits(TextReader *r, int base, int64_t value, bool negative) {
    const int64_t cap = int64_t(INT32_MAX) + 1;
    int c;
    for (int d; (d = digit_value(c = r->get(), base)) >= 0;) value = value >= cap ? cap : value * base + d;
    r->unget(c);
    if (negative) return value >= cap ? INT32_MIN : int32_t(-value);
    return value >= cap ? INT32_MAX : int32_t(value);
}

Token scan_number(TextReader *r, int c) {
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        c = r->get();
        if (!is_digit(c)) {
            r->unget(c);
            return Token::Other;
        }
    }
    if (c != '0') {
        r->number = scan_digits(r, 10, c - '0', negative);
        return Token::Number;
    }
    c = r->get();
    if (c == 'x' || c == 'X') {
        r->number = scan_digits(r, 16, 0, negative);
        return Token::Number;
    }
    r->unget(c);
    r->number = scan_digits(r, 8, 0, negative);
    return Token::Number;
}

Token classify_word(const char *w) {
    const struct { const char *text; Token token; } words[] = {
        {"#define", Token::Define}, {"static", Token::Static}, {"char", Token::Char}, {"short", Token::Short},
        {"unsigned", Token::Unsigned}, {"signed", Token::Signed},
    };
    for (const auto &k : words)
        if (std::strcmp(w, k.text) == 0) return k.token;
    return is_letter(uint8_t(w[0])) ? Token::Identifier : Token::Other;
}

Token next_token(TextReader *r) {
    int c = skip_space(r);
    while (c == '/') {
        const int star = r->get();
        if (star != '*') return Token::End;  // a lone "/" ends the token stream
        // A comment runs to the next "*/" or to the end of the file.
        int prev = 0;
        for (c = r->get(); c >= 0 && !(prev == '*' && c == '/'); c = r->get()) prev = c;
        if (c < 0) return Token::End;
        c = skip_space(r);
    }
    switch (c) {
    case -1: return Token::End;
    case ',': return Token::Comma;
    case ';': return Token::Semicolon;
    case '=': return Token::Equals;
    case '[': return Token::OpenBracket;
    case ']': return Token::CloseBracket;
    case '{': return Token::OpenBrace;
    case '}': return Token::CloseBrace;
    default: break;
    }
    if (is_digit(c) || c == '+' || c == '-') return scan_number(r, c);
    size_t n = 0;
    r->word[n++] = char(c);
    while (n < kMaxWord && is_word_char(c = r->get())) r->word[n++] = char(c);
    if (n < kMaxWord) r->unget(c);
    r->word[n] = 0;
    return classify_word(r->word);
}

// A name after "#define" or of the array: everything up to white space or
// "[" (the "[" stays for the next token).  False if it is empty.
bool read_name(TextReader *r) {
    int c = skip_space(r);
    size_t n = 0;
    while (c >= 0 && !is_space(c) && c != '[' && n < kMaxWord) {
        r->word[n++] = char(c);
        c = r->get();
    }
    if (c >= 0 && (c == '[' || n == kMaxWord)) r->unget(c);
    r->word[n] = 0;
    return n > 0;
}

// ---- header -----------------------------------------------------------------

// Reads the size definitions; returns the first token after them.
QimStatus read_definitions(TextReader *r, int64_t *width, int64_t *height, Token *after) {
    Token t;
    while ((t = next_token(r)) == Token::Define) {
        if (!read_name(r)) return kExpectedIdentifier;
        const char *under = std::strrchr(r->word, '_');
        const char *suffix = under ? under + 1 : r->word;
        if (next_token(r) != Token::Number) return kExpectedNumber;
        if (std::strcmp(suffix, "width") == 0) *width = r->number;
        else if (std::strcmp(suffix, "height") == 0) *height = r->number;
    }
    *after = t;
    return QIM_OK;
}

QimStatus read_array_head(TextReader *r, Token t) {
    if (t == Token::Static) t = next_token(r);
    if (t == Token::Unsigned || t == Token::Signed) t = next_token(r);
    if (t == Token::End) return kUnexpectedEnd;
    if (t == Token::Char) r->element_bits = 8;
    else if (t == Token::Short) r->element_bits = 16;
    else return kExpectedCharOrShort;
    if (!read_name(r)) return kExpectedIdentifier;
    if (next_token(r) != Token::OpenBracket) return kExpectedOpenBracket;
    if (next_token(r) != Token::CloseBracket) return kExpectedCloseBracket;
    if (next_token(r) != Token::Equals) return kExpectedEquals;
    if (next_token(r) != Token::OpenBrace) return kExpectedOpenBrace;
    return QIM_OK;
}

// ---- bit order --------------------------------------------------------------

struct ReverseTable {
    uint8_t v[256];
    constexpr ReverseTable() : v() {
        for (int i = 0; i < 256; ++i) {
            int r = 0;
            for (int b = 0; b < 8; ++b)
                if (i & (1 << b)) r |= 0x80 >> b;
            v[i] = uint8_t(r);
        }
    }
};
constexpr ReverseTable kReverse;

// ---- writer -----------------------------------------------------------------


// The C identifier stem from the file name: its first 100 characters, cut at
// the last ".", with every character that cannot stand there made "_".
void make_stem(const char *fn, char *stem) {
    size_t n = strnlen(fn, kMaxStem);
    std::memcpy(stem, fn, n);
    stem[n] = 0;
    if (char *dot = std::strrchr(stem, '.')) *dot = 0;
    for (size_t i = 0; stem[i]; ++i) {
        const uint8_t c = uint8_t(stem[i]);
        const bool keep = i == 0 ? is_letter(c) : is_letter(c) || is_digit(c);
        if (!keep) stem[i] = '_';
    }
}

// The usual element text, read straight from the buffered bytes: white
// space, "0x" and at most 7 hexadecimal digits, white space and a comma.  The
// same as the tokens a number and "," (such numbers never saturate).  False,
// with nothing consumed, wherever the tokenizer must decide: other text, or
// the end of the buffered bytes.
bool quick_element(TextReader *r, uint32_t *value) {
    const uint8_t *p = r->data + r->pos, *end = r->data + r->count;
    while (p < end && is_space(*p)) ++p;
    if (end - p < 3 || p[0] != '0' || (p[1] != 'x' && p[1] != 'X')) return false;
    p += 2;
    uint32_t v = 0;
    int digits = 0;
    for (int d; p < end && (d = digit_value(*p, 16)) >= 0; ++p) {
        if (++digits > 7) return false;
        v = v * 16 + uint32_t(d);
    }
    while (p < end && is_space(*p)) ++p;
    if (p == end || *p != ',') return false;
    r->pos = uint32_t(p + 1 - r->data);
    *value = v;
    return true;
}

// Fills the rows from the top of the picture down.  *closed tells that a "}"
// ended the elements before every row was given; the rest stays white.
QimStatus read_elements(TextReader *r, const ImageHeader *ih, size_t stride, uint8_t *data, bool *closed) {
    const size_t width = size_t(ih->width), height = size_t(ih->height);
    const size_t element_bytes = r->element_bits / 8;
    const size_t elements = (width + r->element_bits - 1) / r->element_bits;
    for (size_t y = 0; y < height; ++y) {
        progress_rows(int64_t(y));
        uint8_t *row = data + stride * (height - 1 - y);
        for (size_t e = 0; e < elements; ++e) {
            uint32_t quick;
            if (quick_element(r, &quick)) {
                row[element_bytes * e] = kReverse.v[quick & 0xFF];
                if (element_bytes == 2) row[2 * e + 1] = kReverse.v[(quick >> 8) & 0xFF];
                continue;
            }
            const Token t = next_token(r);
            if (t == Token::CloseBrace) {
                *closed = true;
                return QIM_OK;
            }
            // A file cut short: the row it ends in and those below are missing.
            if (t == Token::End) return rows_missing_below(int64_t(y), int64_t(height), kUnexpectedEnd);
            if (t != Token::Number) return kExpectedNumber;
            // Values beyond the element size keep their low bits.
            const uint32_t v = uint32_t(r->number);
            row[element_bytes * e] = kReverse.v[v & 0xFF];
            if (element_bytes == 2) row[2 * e + 1] = kReverse.v[(v >> 8) & 0xFF];
            const Token sep = next_token(r);
            if (sep == Token::CloseBrace) {
                *closed = true;
                return QIM_OK;
            }
            if (sep == Token::End) {
                // This element was read: its row is whole if it was the row's last.
                const size_t whole = e + 1 == elements ? y + 1 : y;
                if (whole < height) return rows_missing_below(int64_t(whole), int64_t(height), kUnexpectedEnd);
            }
            if (sep != Token::Comma) return kExpectedComma;
        }
    }
    return QIM_OK;
}

int lightness(const PaletteEntry &e) { return 77 * e.r + 150 * e.g + 29 * e.b; }

}  // namespace

QimStatus xbm_query_info(FormatInfo *info) {
    return fill_format_info(info, "XBitmap", "X Windows Bitmap", "XBM", 0x11);
}

QimStatus xbm_read_header(const char *, int fd, ImageHeader *ih, const char *) {
    TextReader r;
    r.open(fd);
    int64_t width = -1, height = -1;
    Token after;
    if (const QimStatus rc = read_definitions(&r, &width, &height, &after)) return rc;
    if (width == -1 || height == -1) return QIM_BAD_SIZE;
    if (const QimStatus rc = check_image_size(width, height, 1, nullptr)) return rc;
    if (const QimStatus rc = read_array_head(&r, after)) return rc;
    ih->width = int32_t(width);
    ih->height = int32_t(height);
    ih->depth = 1;
    priv_store(ih, r);
    return QIM_OK;
}

QimStatus xbm_read_palette(int, ImageHeader *, PaletteEntry *pal) {
    pal[0] = {255, 255, 255};
    pal[1] = {0, 0, 0};
    return QIM_OK;
}

QimStatus xbm_read_data(int, ImageHeader *ih, uint8_t *data) {
    ImageSize size;
    if (const QimStatus rc = check_image_size(ih, &size)) return rc;
    if (ih->depth != 1) return QIM_BAD_SIZE;
    auto larger = alloc_array(kDataReadBufferSize);
    if (!larger) return QIM_OUT_OF_MEMORY;
    TextReader r = priv_load<TextReader>(ih);
    r.rebase(larger.get(), uint32_t(kDataReadBufferSize));
    std::memset(data, 0, size.bytes);
    bool closed = false;
    if (const QimStatus rc = read_elements(&r, ih, size.stride, data, &closed)) return rc;
    if (!closed && next_token(&r) != Token::CloseBrace) return kExpectedCloseBrace;
    if (next_token(&r) != Token::Semicolon) return kExpectedSemicolon;
    return QIM_OK;
}

QimStatus xbm_write(const char *fn, int fd, const ImageHeader *ih, const PaletteEntry *pal, const uint8_t *data,
                    const char *) {
    ImageSize size;
    if (const QimStatus rc = check_image_size(ih, &size)) return rc;
    if (ih->depth != 1) return QIM_NOT_SUPPORTED;
    if (!pal) return QIM_BAD_ARGUMENT;
    // 1 bits are always the darker colour.
    const uint8_t invert = lightness(pal[1]) < lightness(pal[0]) ? 0x00 : 0xFF;

    auto buffer = write_buffer_open(fd);
    if (!buffer) return QIM_OUT_OF_MEMORY;
    WriteBuffer &out = *buffer;
    char stem[kMaxStem + 1];
    make_stem(fn, stem);
    char text[3 * kMaxStem];
    std::snprintf(text, sizeof text, "#define %s_width %d\r\n", stem, int(ih->width));
    out.put_text(text);
    std::snprintf(text, sizeof text, "#define %s_height %d\r\n", stem, int(ih->height));
    out.put_text(text);
    std::snprintf(text, sizeof text, "static char %s_bits[] = {\r\n", stem);
    out.put_text(text);

    static const char kHex[] = "0123456789abcdef";
    const size_t width = size_t(ih->width), height = size_t(ih->height);
    const size_t bytes = (width + 7) / 8;
    int on_line = 0;
    for (size_t y = 0; y < height; ++y) {
        progress_rows(int64_t(y));
        const uint8_t *row = data + size.stride * (height - 1 - y);
        for (size_t i = 0; i < bytes; ++i) {
            const uint8_t v = kReverse.v[row[i]] ^ invert;
            const char element[5] = {'0', 'x', kHex[v >> 4], kHex[v & 15], ','};
            out.put(element, sizeof element);
            if (++on_line == kElementsPerLine) {
                out.put("\r\n", 2);
                on_line = 0;
            }
        }
    }
    if (on_line > 0) out.put("\r\n", 2);
    out.put("};\r\n", 4);
    return out.flush() ? QIM_OK : QIM_WRITE_FAILED;
}

const char *xbm_error_text(QimStatus code) { return lookup_code_text(kXbmTexts, code); }

}  // namespace qim
