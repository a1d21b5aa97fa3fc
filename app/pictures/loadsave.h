// Reading a picture file into a bitmap and writing a picture's frame back,
// through the image library.  Runs on the file input/output thread; messages
// for the user go to a sink (the worker posts them to the main thread).
#pragma once

#include "pictures/jobs.h"
#include "pictures/picture.h"
#include "support/person.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vendrel {

using MessageSink = std::function<void(BoxKind kind, const QString &text)>;
// Told before image or frame k (1 .. n) of n is read or written.
using LoadProgress = std::function<void(int k, int n)>;
using SaveProgress = LoadProgress;

// One frame of an animation on its way to the writer.  `source` is the
// picture's own bitmap, which is only read; where the writer needs other
// pels (a depth the format holds, indices of the palette saved), `working`
// is this frame's own copy with them, made for it and dropped after it, so
// that a save never holds more than one frame's copy.
struct PreparedFrame {
    const platform::Bitmap *source = nullptr;
    std::unique_ptr<platform::Bitmap> working;
    // The colours of `source`'s pels (the picture's palette), then those of
    // `working` once a depth fit made it.
    std::vector<uint32_t> colours;
    ImageHeader header{};
    std::array<PaletteEntry, 256> palette{};
    // The pels the writer takes.
    const platform::Bitmap &pixels() const { return working ? *working : *source; }
};

// Brings a frame to the writer's pixels and fills its header and palette
// (a depth fit and prepareFrame); false when memory ran out.
using FramePrep = std::function<bool(PreparedFrame &frame)>;

// The largest pixel buffer a load or save asks for.
int64_t memoryBudget();
void setMemoryBudget(int64_t bytes);

// Why a file cannot be read, in the system's words ("No such file or
// directory", "Permission denied", "Is a directory", "The file is empty");
// empty when it may be tried.
QString unreadableReason(const QString &fileName);

// Reads header, palette and pixel data (of image `index` of a file that
// holds several; 0 is the first).  The pixels land in a zero-filled
// bitmap of the header's size and depth (its rows are the library's layout).
// A file cut short still gives its pixels when `missing` is given: the
// rows it lacks (first from the top, count) are set there and show black.
// False after a warning through `sink`.
bool readBitmap(const QString &fileName, ImageHeader &header, PaletteEntry *palette,
                std::unique_ptr<platform::Bitmap> &pixels, const MessageSink &sink, int index = 0,
                std::pair<int, int> *missing = nullptr);
// The box of a picture read from a file cut short.
QString truncatedText(const QString &fileName, int first, int count);

// Makes the bitmap of a picture from the pixels read: gives it the palette's
// colour table, a 1-bit picture's two entries included, in the file's
// order.  False after a warning through `sink`.
bool makePictureBitmap(const ImageHeader &header, const PaletteEntry *palette,
                std::unique_ptr<platform::Bitmap> pixels, std::unique_ptr<platform::Bitmap> &bitmap,
                const MessageSink &sink);

// Fills a NewPicture from its file: bitmap, width, height, depth, header and
// palette; a file of several images gives the later ones in `frames`,
// telling `progress` before each image.  False after a message through `sink`.
bool loadFile(NewPicture &np, const MessageSink &sink, const LoadProgress &progress = {});

// Makes the save job's snapshot the writer's pixel data in the
// picture's depth, in place, and fills the header and palette.  A palette picture's indices are kept as they are, so
// equal palette entries keep their own pels; only where the snapshot's
// colour table differs from the palette saved is each of its colours mapped
// once to the nearest palette colour.  0 on success, 1 on failure.
int prepData(SaveJob &job);

// What prepData does, for a frame that is not the job's own: the header and
// palette from its pixels and colours, and where its colour table differs
// from those colours, a working copy with each pel mapped (the frame itself
// is never written to).  False when memory for the copy ran out.
bool prepareFrame(PreparedFrame &frame);

// Writes the prepared data to job.fileName (and any companion file its
// format writes) through scratch files renamed over the targets only on
// success: a failure leaves every old file and no scratch file; a symbolic
// link is written through; a file the user may not write is refused.  0 or a
// status; `systemError`, when given, receives the system's reason for the
// failure (an errno value) or 0 when the library's status is the reason.
// A 1-bit picture is written so that it keeps its look (see writeOptions
// and fitFixedColours; the snapshot may be turned round on the way).
QimStatus saveFile(SaveJob &job, int *systemError = nullptr);

// Writes every frame of job.frames, in order, to one file of several images
// (job.frameDelays, job.loopCount) through the same scratch files as
// saveFile.  Each frame is read in place and prepared by `prepare`, its
// working copy (if any) dropped before the next; `progress` hears of each
// before it is written.  0 or a status (QIM_NOT_SUPPORTED for a format of
// one image).
QimStatus saveFrames(SaveJob &job, const FramePrep &prepare, const SaveProgress &progress,
                     int *systemError = nullptr);

// The write options that keep a 1-bit picture's two colours in format ft:
// BMP always writes its palette ("pal1bpp"), TIFF when the colours are not
// black and white; other formats keep them, or have fixed ones.
const char *writeOptions(int ft, int depth, const PaletteEntry *palette);

// The formats whose 1-bit colours are fixed (PCX: a 0 bit black; PSEG: a 0
// bit white) keep a picture's light and dark pels by inverting its bits and
// swapping its two entries where its lighter colour is on the other index.
// True if it turned the picture round.
bool fitFixedColours(int ft, ImageHeader &header, PaletteEntry *palette, platform::Bitmap &pixels);

// The warning of a failed save of a `depth`-bit picture: "Can't deduce
// bitmap format from file extension: %s" for a name no format claims, the
// depths the format takes when it cannot take this one, else "Can't write
// file %s: %s" with the system's reason where there is one ("Permission
// denied"), else the library's text.
QString saveFailureText(const QString &fileName, QimStatus rc, int systemError, int depth = 0);

// Whether the format a name claims holds several images (GIF).
bool holdsSeveralImages(const QString &fileName);
// The short name of the format a name claims ("Bitmap"); empty for none.
QString formatNameFor(const QString &fileName);
// Whether some format the name claims writes pictures; the extensions of
// the formats that write, as "*.bmp *.gif ...".
bool nameHasWritableFormat(const QString &fileName);
QString writableExtensions();

// The file dialogs' filters from the library's formats: "All pictures (...)"
// first, then one "Name (*.ext ...)" for each format that reads (or, with
// `writing`, writes) some depth, then "All files (*)".  With a format index
// `first`, that format's filter comes before all the others.
QStringList fileDialogFilters(bool writing, int first = -1);

// The index of the palette colour nearest to (r, g, b): distances are cut to
// whole numbers, and among equal distances the lowest index wins.
int nearestPaletteIndex(const PaletteEntry *palette, int n, int r, int g, int b);

}  // namespace vendrel
