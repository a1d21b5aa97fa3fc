/*
 * Holds the values a modal dialog edits and decides whether a command keeps it open, accepts it or
 * cancels it. A rules object is built from the caller's current values, its constructor clamping
 * numbers into range through SpinValue. The dialog then changes the object and passes it command
 * identifiers. Results are read back after Accept, through store(), range(), timing() or the spin
 * values. SettingsRules differs: it writes the caller's flags itself, inside command().
 */
#include "shell/dialog_rules.h"

#include "platform/bitmap.h"

namespace vendrel {

namespace {

// OK and Cancel of every dialog but Go To Frame: the platform's identifiers 1
// and 2 stand for them too.
DialogOutcome okCancel(int id) {
    switch (id) {
    case DID_OK:
    case IDC_OK: return DialogOutcome::Accept;
    case DID_CANCEL:
    case IDC_CANCEL: return DialogOutcome::Cancel;
    default: return DialogOutcome::Stay;
    }
}

}  // namespace

// The typed sides start from the clamped ones, which works because width and height are declared,
// and so initialised, before them. A last width of 0 starts both at 1.
NewPictureRules::NewPictureRules(const NewPictureValues &last)
    : width(kMinSide, kMaxSide, last.width), height(kMinSide, kMaxSide, last.height),
      fileName_(QString::fromLatin1(kDefaultName)), typedWidth_(width.value()), typedHeight_(height.value()) {}

// Keeps each number twice: 20000 stays 20000 as typed, for refusal() to name, while width holds
// 16384.
void NewPictureRules::setTyped(int w, int h) {
    typedWidth_ = w;
    typedHeight_ = h;
    width.set(w);
    height.set(h);
}

QString NewPictureRules::limitsText() { return QStringLiteral("Each side %1 to %2 pixels").arg(kMinSide).arg(kMaxSide); }

// Width is judged before height, and only the first side out of limits is named. Memory is worked
// out only once both sides are within limits.
QString NewPictureRules::refusal(int64_t budgetBytes) const {
    const std::pair<const char *, int> sides[] = {{"width", typedWidth_}, {"height", typedHeight_}};
    for (auto [name, side] : sides)
        if (side < kMinSide || side > kMaxSide)
            return QStringLiteral("A %1 of %2 is refused: each side is %3 to %4 pixels")
                .arg(QLatin1String(name))
                .arg(side)
                .arg(kMinSide)
                .arg(kMaxSide);
    const int bits = depth == 4 || depth == 8 ? depth : 24;
    const int64_t bytes = int64_t(platform::Bitmap::strideFor(typedWidth_, bits)) * typedHeight_;
    // The need is rounded up to whole megabytes and the budget down, so the text never shows a
    // need that looks affordable: 1048577 bytes against 1048576 reads as 2 MB against 1 MB.
    if (bytes > budgetBytes)
        return QStringLiteral("%1 x %2 at %3 bits needs %4 MB, more than the %5 MB there is memory for")
            .arg(typedWidth_)
            .arg(typedHeight_)
            .arg(bits)
            .arg((bytes + (1 << 20) - 1) >> 20)
            .arg(budgetBytes >> 20);
    return {};
}

// Only an accepting command is checked, so Cancel works whatever has been typed.
DialogOutcome NewPictureRules::command(int id, int64_t budgetBytes) const {
    const DialogOutcome outcome = okCancel(id);
    if (outcome == DialogOutcome::Accept && !refusal(budgetBytes).isEmpty()) return DialogOutcome::Stay;
    return outcome;
}

void NewPictureRules::setFileName(const QString &name) { fileName_ = name.left(NewPictureValues::kNameLimit); }


void NewPictureRules::store(NewPictureValues &values) const {
    values.width = width.value();
    values.height = height.value();
    values.depth = depth == 4 || depth == 8 ? depth : 24;
    values.fileName = fileName_;
}

TextRenderRules::TextRenderRules(const QString &kept) { setText(kept); }

void TextRenderRules::setText(const QString &text) { text_ = text.left(kTextLimit); }

DialogOutcome TextRenderRules::command(int id) const { return okCancel(id); }

// Starts at the middle frame: 5 of 10. For a single frame 1 / 2 gives 0, which SpinValue raises to
// 1.
GotoFrameRules::GotoFrameRules(int frameCount) : frame(1, frameCount, frameCount / 2) {}

DialogOutcome GotoFrameRules::command(int id) const {
    switch (id) {
    case IDC_OK: return DialogOutcome::Accept;
    case DID_CANCEL:
    case IDC_CANCEL: return DialogOutcome::Cancel;
    default: return DialogOutcome::Stay;
    }
}

FramePropertiesRules::FramePropertiesRules(int frameDelay, int tickDelay)
    : delay(0, kMaxDelay, frameDelay < 0 ? tickDelay : frameDelay) {}

// Borrows Go To Frame's answers, so identifier 1 is ignored here too. The frame count of 1 is a
// filler that command() does not read.
DialogOutcome FramePropertiesRules::command(int id) const { return GotoFrameRules(1).command(id); }

GifSaveRules::GifSaveRules(int loopCount, int frameDelay)
    : repeat(loopCount > 0 ? Times : loopCount == -1 ? Once : Forever),
      times(1, 65535, loopCount > 0 ? loopCount : 1),
      delay(0, FramePropertiesRules::kMaxDelay, frameDelay) {}

DialogOutcome GifSaveRules::command(int id) const { return GotoFrameRules(1).command(id); }

GifTiming GifSaveRules::timing() const {
    const int loop = repeat == Times ? times.value() : repeat == Once ? -1 : 0;
    return {loop, sameDelay ? delay.value() : -1};
}

DialogOutcome SpriteSheetRules::command(int id) const { return GotoFrameRules(1).command(id); }

// With 10 frames this starts as 1 thru 5, to 6. The target may be 11, one past the last frame.
CopyFramesRules::CopyFramesRules(int frameCount)
    : from(1, frameCount, 1), thru(1, frameCount, frameCount / 2), to(1, frameCount + 1, frameCount / 2 + 1) {}

DialogOutcome CopyFramesRules::command(int id) const {
    const DialogOutcome o = okCancel(id);
    if (o == DialogOutcome::Accept && thru.value() < from.value()) return DialogOutcome::Stay;
    return o;
}

CopyRange CopyFramesRules::range() const {
    return {int16_t(from.value()), int16_t(thru.value()), int16_t(to.value())};
}

SettingsRules::SettingsRules(unsigned &settingsFlags) : flags_(settingsFlags), copy_(settingsFlags) {
    continuous = flags_ & SET_PASTE_CONTINUOUS;
    copyLastFrame = flags_ & SET_COPY_LAST_FRAME;
    frameOnly = flags_ & SET_FRAME_ONLY;
    // Pastes always copy over ("Logical OR" cannot be chosen): the dialog
    // shows the mode in force from the start.
    copyOver = true;
}

// Built up from zero, not from the old flags, with one constant taken from each of the two pairs.
unsigned SettingsRules::flagsFromControls() const {
    unsigned f = 0;
    if (continuous) f |= SET_PASTE_CONTINUOUS;
    if (copyLastFrame) f |= SET_COPY_LAST_FRAME;
    f |= frameOnly ? SET_FRAME_ONLY : SET_FRAME_AND_BITMAP;
    f |= copyOver ? SET_COPY_OVER : SET_LOGICAL_OR;
    return f;
}

DialogOutcome SettingsRules::command(int id) {
    const DialogOutcome o = okCancel(id);
    if (o == DialogOutcome::Accept) flags_ = flagsFromControls();
    if (o == DialogOutcome::Cancel) flags_ = copy_;
    return o;
}

QFont FontChoice::dialogStart() const {
    QFont f = startingPoint;
    if (mainFontSize > 0) f.setPointSize(mainFontSize);
    return f;
}

void FontChoice::chosen(const QFont &font) const {
    mainFont = font;
    startingPoint = font;
    // pointSize() is -1 for a font sized in pixels, so the pixel size is kept then.
    mainFontSize = font.pointSize() > 0 ? font.pointSize() : font.pixelSize();
}

}  // namespace vendrel
