// What the commands over files of several images share: numbered file names
// from a pattern, the image count of a file, the read options of image k,
// the frames of a file one at a time.
#pragma once

#include "picture_io.h"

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
int count_images(const std::string &fn, int ft, uint64_t max_bytes, int *n);

// The longest option string the library takes.
constexpr size_t kMaxOptionLength = 103;

// The read options of image k: "index=k", then `base` (which the index
// comes before, so that it wins over an index= in `base`).
std::string options_for_image(int k, const char *base);

// The frames of a file as a viewer shows them, one at a time: a file of
// several images (an animated GIF) composed frame by frame through the
// library's sequence reader, in one pass; a file of any other format as its
// one picture.
class FrameReader {
public:
    FrameReader() = default;
    FrameReader(const FrameReader &) = delete;
    FrameReader &operator=(const FrameReader &) = delete;
    ~FrameReader();

    // Opens fn with the user's read options (nullptr when none were given)
    // and checks the frames' size against max_bytes; on failure reports one
    // line and returns false.
    bool open(const std::string &fn, int ft, const char *options, uint64_t max_bytes);
    int frames() const { return frames_; }
    // The repeat count the file asks for (0 for ever), -1 when it says none.
    int loop() const { return loop_; }
    // The next frame into *pic (a buffer of its own each time) and its delay
    // in hundredths of a second into *delay, -1 for a file that gives none;
    // on failure reports one line and returns false.
    bool next(Picture *pic, int *delay);

private:
    std::string fn_;
    InputFile in_;
    bool sequence_ = false;
    Picture first_;  // the header (and palette) every frame has
    int frames_ = 0, read_ = 0, loop_ = -1;
};

// A decimal number of lo..hi, digits only; false otherwise.
bool parse_count(const char *text, int lo, int hi, int *out);

}  // namespace cli
