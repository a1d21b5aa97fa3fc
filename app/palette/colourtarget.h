// What the colour window works on: a picture's depth, its palette and its
// drawing colour.  Pictures implement it; the colour window knows no more.
#pragma once

#include <cstdint>
#include <vector>

namespace vendrel {

class ColourTarget {
public:
    virtual int colourDepth() const = 0;
    // 0x00RRGGBB; 16 or 256 entries for indexed depths, empty otherwise.
    virtual const std::vector<uint32_t> &colours() const = 0;
    // A palette index, or 0x00RRGGBB at depths without a palette.
    virtual void selectColour(int32_t colour) = 0;

protected:
    ~ColourTarget() = default;
};

}  // namespace vendrel
