// Decoding a file with PIL (Debian's Python) into a 24-bit picture: colours
// as PIL converts them to RGB, a picture with alpha composited over white as
// the library does, (a * c + (255 - a) * 255 + 127) / 255, and PIL's inks of a
// CMYK picture taken away from white as the library does, 255 - C - K and so
// on, at least 0 (PIL's own conversion multiplies instead).
#pragma once

#include "peer_pnm.h"

#include <string>

namespace peer {

inline const std::string kPython = "/usr/bin/python3";

inline bool have_pil() { return have(kPython) && run(kPython + " -c 'import PIL.Image'") == 0; }

// PIL's view of `path` as a pixmap written to `ppm`.
inline bool pil_decode(const std::string &path, const std::string &ppm, testimg::Image *out) {
    const std::string script =
        "import sys\n"
        "from PIL import Image\n"
        "im = Image.open(sys.argv[1]); im.load()\n"
        "if im.mode == 'CMYK':\n"
        "    px = [tuple(max(0, 255 - v - k) for v in (c, m, y)) for c, m, y, k in im.getdata()]\n"
        "    rgb = Image.new('RGB', im.size); rgb.putdata(px); im = rgb\n"
        "elif 'A' in im.mode or 'transparency' in im.info:\n"
        "    im = im.convert('RGBA')\n"
        "    px = [tuple((a * c + (255 - a) * 255 + 127) // 255 for c in (r, g, b)) for r, g, b, a in im.getdata()]\n"
        "    rgb = Image.new('RGB', im.size); rgb.putdata(px); im = rgb\n"
        "else:\n"
        "    im = im.convert('RGB')\n"
        "im.save(sys.argv[2], 'PPM')\n";
    const std::string py = ppm + ".py";
    if (!spit(py, std::vector<uint8_t>(script.begin(), script.end()))) return false;
    return run(kPython + " '" + py + "' '" + path + "' '" + ppm + "'") == 0 && read_pnm(ppm, out);
}

}  // namespace peer
