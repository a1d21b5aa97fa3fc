// _vlqim: the compiled part of the Python module vlqim.  It turns the
// library's pictures into NumPy arrays and back and lets go of Python's lock
// while the library reads, writes or reduces colours, so that threads work
// side by side.  The package's Python code (vlqim/__init__.py) checks the
// callers' arguments and shapes the results; these functions expect what it
// passes.
#include "layout.h"
#include "picture_files.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace py = pybind11;
using namespace pyvlqim;

namespace {

using Bytes = py::array_t<uint8_t, py::array::c_style>;

// Calls into Python, so the caller must hold Python's lock; the functions below therefore make
// their arrays before they release it.
Bytes zeros(std::vector<py::ssize_t> shape) {
    // NumPy's zeros come from calloc: fresh pages, no zeroing pass.
    return py::module_::import("numpy").attr("zeros")(py::tuple(py::cast(shape)), "uint8").cast<Bytes>();
}

// The table has 2^depth rows of three bytes, so depth 4 gives a 16 x 3 array copied from the first
// 48 bytes of pal. A 24-bit picture has no palette and gives None.
py::object palette_array(const PaletteEntry *pal, int depth) {
    if (depth > 8) return py::none();
    const py::ssize_t n = py::ssize_t(1) << depth;
    Bytes out = zeros({n, 3});
    std::memcpy(out.mutable_data(), pal, size_t(n) * 3);
    return out;
}

py::tuple header_tuple(int format, const ImageHeader &ih, const PaletteEntry *pal) {
    return py::make_tuple(format, ih.width, ih.height, ih.depth, palette_array(pal, ih.depth));
}

// (format, width, height, depth, palette)
py::tuple read_info(const std::string &filename, const std::optional<std::string> &options, int format) {
    // Declared outside the unlocked block so that the picture outlives it: the file is opened
    // without Python's lock, and the tuple is built from it once the lock is held again.
    std::optional<InputPicture> in;
    {
        py::gil_scoped_release unlocked;
        in.emplace(filename, options, format, UINT64_MAX);  // nothing is allocated
    }
    return header_tuple(in->format(), in->header(), in->palette());
}

// A new array of the picture that read_rows(buffer) puts into a zero-filled
// buffer of library rows (library_bytes of them), read with Python's lock
// released.
template <typename ReadRows> Bytes array_of(const ImageHeader &ih, size_t library_bytes, ReadRows read_rows) {
    // The shape is rows first, then columns, with a third axis of 3 for 24-bit pixels only.
    std::vector<py::ssize_t> shape{ih.height, ih.width};
    if (ih.depth == 24) shape.push_back(3);
    if (ih.depth == 24 || ih.depth == 8) {
        // Read straight into the array's memory and turned round there: one
        // buffer, no second pass over a copy.  The array is the front of it.
        Bytes rows = zeros({py::ssize_t(library_bytes)});
        // The pointer is fetched while Python's lock is held; the unlocked block then touches
        // plain memory and no Python object.
        uint8_t *data = rows.mutable_data();
        {
            py::gil_scoped_release unlocked;
            read_rows(data);
            library_to_array_in_place(data, ih.width, ih.height, ih.depth);
        }
        // The padding squeezed out of the rows ends up behind this length. A 24-bit picture 5 wide
        // and 2 high fills 32 library bytes, of which the array keeps the first 30.
        const py::ssize_t array_bytes = py::ssize_t(ih.width) * ih.height * (ih.depth == 24 ? 3 : 1);
        // The slice and the reshape are views on rows, which NumPy keeps alive as their base, so
        // the unused tail stays allocated as long as the array does.
        return rows[py::slice(0, array_bytes, 1)].attr("reshape")(py::tuple(py::cast(shape))).cast<Bytes>();
    }
    // Pixels of 1 and 4 bits grow to a byte each, so the array is normally larger than the
    // library's rows and the two need separate buffers.
    Bytes pixels = zeros(shape);
    uint8_t *array = pixels.mutable_data();
    // Stays in force to the end of the function. It is declared after pixels, so if reading
    // throws, the lock is taken back before pixels is destroyed and its reference dropped.
    py::gil_scoped_release unlocked;
    // Zero-filled as the ReadRows contract says, and paired with free because the memory comes
    // from calloc.
    std::unique_ptr<uint8_t[], void (*)(void *)> rows(static_cast<uint8_t *>(std::calloc(library_bytes, 1)), free);
    if (!rows) throw std::bad_alloc();
    read_rows(rows.get());
    library_to_array(rows.get(), ih.width, ih.height, ih.depth, array);
    return pixels;
}

// (format, width, height, depth, palette, pixels)
py::tuple read_file(const std::string &filename, const std::optional<std::string> &options, int format,
                    uint64_t max_bytes) {
    std::optional<InputPicture> in;
    {
        py::gil_scoped_release unlocked;
        // The limit is applied while the header is read, so an oversized picture throws before
        // array_of allocates anything for it.
        in.emplace(filename, options, format, max_bytes);
    }
    const ImageHeader ih = in->header();
    // The reader's own pixel_bytes gives the buffer size, so the lambda can pass the buffer on to
    // read_pixels unchecked.
    Bytes pixels = array_of(ih, size_t(in->pixel_bytes()), [&](uint8_t *rows) { in->read_pixels(rows); });
    return py::make_tuple(in->format(), ih.width, ih.height, ih.depth, palette_array(in->palette(), ih.depth),
                          pixels);
}

// The frames of a file for the package's Frames; one call at a time.
class Frames {
public:
    // Opening the file and reading its header need no Python object. If the reader throws, the
    // lock is regained during unwinding, before the failure is turned into a Python exception.
    Frames(const std::string &filename, const std::optional<std::string> &options, int format, uint64_t max_bytes) {
        py::gil_scoped_release unlocked;
        reader_.emplace(filename, options, format, max_bytes);
    }
    // (format, width, height, depth, palette, count, loop)
    py::tuple describe() const {
        const ImageHeader &ih = reader_->header();
        return py::make_tuple(reader_->format(), ih.width, ih.height, ih.depth,
                              palette_array(reader_->palette(), ih.depth), reader_->count(), reader_->loop());
    }
    // (pixels, delay), or None after the last frame.
    py::object next() {
        // The mutex is held for the whole call, because array_of releases Python's lock and
        // another thread could otherwise enter the same reader halfway through a frame.
        std::unique_lock<std::mutex> one_at_a_time = lock();
        // After close() there is no reader left, and iteration ends just as it does after the last
        // frame.
        if (!reader_) return py::none();
        std::optional<int> delay;
        bool more = true;
        // The array is allocated before the reader is asked, so the call that finds no further
        // frame drops an unused array and returns None.
        Bytes pixels = array_of(reader_->header(), size_t(reader_->pixel_bytes()),
                                [&](uint8_t *rows) { more = reader_->next(rows, &delay); });
        if (!more) return py::none();
        return py::make_tuple(pixels, delay);
    }
    void close() {
        // Waiting for the mutex first means the reader is never destroyed while another thread's
        // next() is using it.
        std::unique_lock<std::mutex> one_at_a_time = lock();
        py::gil_scoped_release unlocked;
        reader_.reset();
    }

private:
    // Waits for another thread's call without holding Python's lock, which
    // that call needs to finish.
    std::unique_lock<std::mutex> lock() {
        // The returned lock is constructed before unlocked is destroyed, so the mutex is already
        // held when this thread waits for Python's lock. That cannot deadlock, since a thread
        // waiting here for the mutex has given up Python's lock.
        py::gil_scoped_release unlocked;
        return std::unique_lock<std::mutex>(mutex_);
    }

    std::mutex mutex_;
    std::optional<FrameReader> reader_;
};

// Runs with Python's lock released, so it uses just the array's shape and data and makes no new
// reference to it. The caller must have checked the number of dimensions.
OutputPicture output_of(const Bytes &pixels, int depth) {
    const int height = int(pixels.shape(0)), width = int(pixels.shape(1));
    OutputPicture out = make_output(width, height, depth);
    array_to_library(pixels.data(), width, height, depth, out.rows.get());
    return out;
}

void write_file(const std::string &filename, const Bytes &pixels, const std::optional<Bytes> &palette, int depth,
           const std::optional<std::string> &options, int format) {
    const bool rgb = depth == 24;
    // These checks protect the raw copies below: the conversion reads width * 3 or width bytes for
    // each row, and the palette copy must not pass 256 entries.
    if (pixels.ndim() != (rgb ? 3 : 2) || (rgb && pixels.shape(2) != 3))
        throw py::value_error("pixels do not match the depth");
    if (palette && (palette->ndim() != 2 || palette->shape(1) != 3 || palette->shape(0) > 256))
        throw py::value_error("a palette is n x 3 bytes, n at most 256");
    // The arrays are held by the caller's arguments throughout, so their memory stays valid
    // without the lock.
    py::gil_scoped_release unlocked;
    OutputPicture out = output_of(pixels, depth);
    if (palette) std::memcpy(out.palette, palette->data(), size_t(palette->shape(0)) * 3);
    write_picture(filename, out, options, format);
}

// Frames of one shape: pixels[k], palettes[k] (n x 3, or None for the
// first's), delays[k].
void write_frames(const std::string &filename, const std::vector<Bytes> &pixels,
                  const std::vector<std::optional<Bytes>> &palettes, const std::vector<int> &delays, int depth,
                  int loop, const std::optional<std::string> &options, int format) {
    // Frame 0 supplies the common size and the fallback palette, so an empty list is refused
    // before either is looked up.
    if (pixels.empty() || palettes.size() != pixels.size() || delays.size() != pixels.size())
        throw py::value_error("one palette and one delay for every frame");
    const int height = int(pixels[0].shape(0)), width = int(pixels[0].shape(1));
    for (const Bytes &p : pixels)
        if (p.ndim() != 2 || p.shape(0) != height || p.shape(1) != width)
            throw py::value_error("frames of one size");
    py::gil_scoped_release unlocked;
    // write_sequence calls the lambda once for each frame, just before writing it, so one frame at
    // a time is held in the library's layout however many there are.
    write_sequence(filename, width, height, depth, int(pixels.size()), loop, options, format,
                   [&](int k, PaletteEntry *palette, uint8_t *rows, int *delay) {
                       // A frame without a palette takes the first frame's. If that is None as
                       // well, nothing is copied and the palette keeps the zeros that
                       // write_sequence put there.
                       const std::optional<Bytes> &pal = palettes[size_t(k)] ? palettes[size_t(k)] : palettes[0];
                       // Entries past 256 are ignored, since the target has room for no more.
                       if (pal) std::memcpy(palette, pal->data(), size_t(std::min<py::ssize_t>(pal->shape(0), 256)) * 3);
                       array_to_library(pixels[size_t(k)].data(), width, height, depth, rows);
                       *delay = delays[size_t(k)];
                   });
}

// (pixels, palette): indices and their palette, or 24-bit pixels and None.
py::tuple reduce(const Bytes &pixels, const std::string &target, int red_mask, int green_mask, int blue_mask,
                 bool halftone) {
    if (pixels.ndim() != 3 || pixels.shape(2) != 3) throw py::value_error("pixels are height x width x 3");
    const int height = int(pixels.shape(0)), width = int(pixels.shape(1));
    // A target other than these two names falls through to 24 bits, where the masks apply.
    const int depth = target == "vga" ? 4 : target == "7r8g4b" ? 8 : 24;
    Bytes result = depth == 24 ? zeros({height, width, 3}) : zeros({height, width});
    PaletteEntry pal[256]{};
    uint8_t *result_data = result.mutable_data();
    {
        py::gil_scoped_release unlocked;
        // The source is converted to library rows first, because the reducing functions work on
        // that layout; their result goes back through library_to_array.
        OutputPicture src = output_of(pixels, 24);
        OutputPicture dst = make_output(width, height, depth);
        ImageHeader ih{};
        ih.width = width;
        ih.height = height;
        ih.depth = 24;
        // The masks are narrowed to a byte, so 0x1F0 becomes 0xF0. The 4- and 8-bit branches do
        // not use them.
        const auto rm = uint8_t(red_mask), gm = uint8_t(green_mask), bm = uint8_t(blue_mask);
        const uint8_t *in = src.rows.get();
        uint8_t *out = dst.rows.get();
        int ok = 1;  // halftoning cannot fail on buffers of the right size
        if (depth == 4) {
            if (halftone) qim_ht_VGA_3x3(&ih, in, out);
            else ok = qim_errdiff_VGA(&ih, in, out);
            (halftone ? qim_ht_pal_VGA : qim_errdiff_pal_VGA)(pal);
        } else if (depth == 8) {
            if (halftone) qim_ht_7R8G4B_2x2(&ih, in, out);
            else ok = qim_errdiff_7R8G4B(&ih, in, out);
            (halftone ? qim_ht_pal_7R8G4B : qim_errdiff_pal_7R8G4B)(pal);
        } else {
            if (halftone) qim_ht_24_2x2(&ih, in, out, rm, gm, bm);
            else ok = qim_errdiff_24(&ih, in, out, rm, gm, bm);
        }
        // Error diffusion reports failure by returning 0, which surfaces in Python as MemoryError
        // through pybind11's handling of std::bad_alloc.
        if (!ok) throw std::bad_alloc();
        library_to_array(dst.rows.get(), width, height, depth, result_data);
    }
    // For 24 bits palette_array ignores pal and returns None.
    return py::make_tuple(result, palette_array(pal, depth));
}

}  // namespace

PYBIND11_MODULE(_vlqim, m) {
    m.doc() = "The compiled part of vlqim: use the functions of the vlqim package.";

    // Failures become the package's ReadError and WriteError.
    py::register_exception_translator([](std::exception_ptr p) {
        // An exception other than Failure escapes this try block, and pybind11 then offers it to
        // the translators registered earlier.
        try {
            if (p) std::rethrow_exception(p);
        } catch (const Failure &f) {
            // Imported when a failure occurs, so loading this module does not itself require the
            // errors module.
            py::module_ errors = py::module_::import("vlqim._errors");
            py::object type = errors.attr(f.side == Side::read ? "ReadError" : "WriteError");
            py::object detail = f.detail.empty() ? py::object(py::none()) : py::object(py::str(f.detail));
            // An error number of 0 means no system error was recorded and becomes None.
            py::object error_number = f.error_number ? py::object(py::int_(f.error_number)) : py::object(py::none());
            // The file name is passed as bytes, so a name that is not valid UTF-8 cannot cause a
            // second error while this one is being reported.
            py::object error = type(f.code, qim_err(f.code), py::bytes(f.filename), error_number, detail);
            PyErr_SetObject(type.ptr(), error.ptr());
        }
    });

    // The library's own status codes, named as in its header less "QIM_".
    py::dict statuses;
    for (const auto &[name, code] : std::initializer_list<std::pair<const char *, int>>{
             {"OK", QIM_OK}, {"OUT_OF_MEMORY", QIM_OUT_OF_MEMORY}, {"NOT_SUPPORTED", QIM_NOT_SUPPORTED},
             {"BAD_OPTION", QIM_BAD_OPTION}, {"NOT_FOUND", QIM_NOT_FOUND}, {"BAD_MAGIC", QIM_BAD_MAGIC},
             {"BAD_SIZE", QIM_BAD_SIZE}, {"READ_FAILED", QIM_READ_FAILED}, {"WRITE_FAILED", QIM_WRITE_FAILED},
             {"BAD_ARGUMENT", QIM_BAD_ARGUMENT}, {"LIMIT_PIXELS", QIM_LIMIT_PIXELS},
             {"LIMIT_BYTES", QIM_LIMIT_BYTES}, {"LIMIT_IMAGES", QIM_LIMIT_IMAGES}, {"LIMIT_SCANS", QIM_LIMIT_SCANS},
             {"LIMIT_WORK", QIM_LIMIT_WORK}, {"STOPPED", QIM_STOPPED}})
        statuses[name] = code;
    // Lets Python code compare an error's code by name instead of repeating the numbers.
    m.attr("statuses") = statuses;

    m.def("version", [] { return qim_version(); });
    m.def("formats", [] {
        py::list rows;
        for (const FormatRow &r : format_table())
            rows.append(py::make_tuple(r.index, r.short_name, r.long_name, r.extensions, r.flags));
        return rows;
    });
    m.def("status_text", [](int code) { return std::string(qim_err(code)); });
    m.def("info", &read_info, py::arg("filename"), py::arg("options"), py::arg("format"));
    m.def("read", &read_file, py::arg("filename"), py::arg("options"), py::arg("format"), py::arg("max_bytes"));
    // Looks the name up on the read side, so an unknown extension raises ReadError even if the
    // caller means to write.
    m.def("format_of", [](const std::string &filename) { return format_of(filename, Side::read); });
    py::class_<Frames>(m, "Frames")
        .def(py::init<const std::string &, const std::optional<std::string> &, int, uint64_t>(),
             py::arg("filename"), py::arg("options"), py::arg("format"), py::arg("max_bytes"))
        .def("describe", &Frames::describe)
        .def("next", &Frames::next)
        .def("close", &Frames::close);
    m.def("write", &write_file, py::arg("filename"), py::arg("pixels"), py::arg("palette"), py::arg("depth"),
          py::arg("options"), py::arg("format"));
    m.def("write_frames", &write_frames, py::arg("filename"), py::arg("pixels"), py::arg("palettes"),
          py::arg("delays"), py::arg("depth"), py::arg("loop"), py::arg("options"), py::arg("format"));
    m.def("reduce", &reduce, py::arg("pixels"), py::arg("target"), py::arg("red_mask"), py::arg("green_mask"),
          py::arg("blue_mask"), py::arg("halftone"));
}
