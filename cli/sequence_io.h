// What the commands over files of several images share: numbered file names
// from a pattern, the image count of a file, the read options of image k.
#pragma once

#include <string>

namespace cli {

// A file name with one number in it: prefix, the number (at least `width`
// digits, padded with zeros when `zero`), suffix.
struct NamePattern {
    std::string prefix, suffix;
    int width = 0;
    bool zero = false;
    std::string name(int k) const;
};

// Takes a pattern with exactly one directive %d, %0Nd or %Nd (N of 0 to 9)
// and no other '%'; false for anything else.  The pattern is never handed to
// a printf-like function.
bool parse_name_pattern(const std::string &text, NamePattern *out);

// How many images the file holds (1 for a format that holds one picture);
// on failure reports one line and returns kReadFailed, else kOk.
int count_images(const std::string &fn, int ft, int *n);

// The longest option string the library takes.
constexpr size_t kMaxOptionLength = 103;

// The read options of image k: "index=k", then `base` (which the index
// comes before, so that it wins over an index= in `base`).
std::string options_for_image(int k, const char *base);

// A decimal number of lo..hi, digits only; false otherwise.
bool parse_count(const char *text, int lo, int hi, int *out);

}  // namespace cli
