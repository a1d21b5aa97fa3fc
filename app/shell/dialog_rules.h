// The rules of the program's modal dialogs: initial values, limits,
// validation and results, as plain classes that the dialog widgets drive and
// the tests drive without a screen.  Each dialog answers a command identifier
// with what the dialog does next.
#pragma once

#include "resources/commands.h"

#include <QFont>
#include <QString>

#include <cstdint>

namespace vendrel {

// Identifiers shared by the dialogs.
enum DialogId : int {
    DID_OK = 1, DID_CANCEL = 2,
    IDD_NEWPICTURE = 300, IDC_NEW_WIDTH = 301, IDC_NEW_HEIGHT = 302, IDC_NEW_FILENAME = 304,
    IDC_OK = 305, IDC_CANCEL = 306,
    IDD_TEXTRENDER = 307, IDC_TEXT_ENTRY = 308,
    IDD_GOTOFRAME = 309, IDC_GOTO_FRAME = 310,
    IDD_COPYFRAMES = 311, IDC_COPY_FROM = 312, IDC_COPY_THRU = 313, IDC_COPY_TO = 314,
    IDC_TEXT_FONT = 315,
    IDD_SETTINGS = 316, IDC_SET_COPY_LAST = 317, IDC_SET_CONTINUOUS = 318,
    IDC_SET_FRAME_ONLY = 319, IDC_SET_FRAME_BITMAP = 320, IDC_SET_COPY_OVER = 321,
    IDC_SET_LOGICAL_OR = 322,
    IDC_NEW_4BIT = 323, IDC_NEW_8BIT = 324, IDC_NEW_24BIT = 325, IDC_NEW_LIMITS = 337, IDC_NEW_REFUSAL = 338,
    IDD_FRAMEPROPERTIES = 326, IDC_FRAME_DELAY = 327, IDC_FRAME_THIS = 328, IDC_FRAME_ALL = 329,
    IDD_GIFSAVE = 330, IDC_GIF_FOREVER = 331, IDC_GIF_TIMES = 332, IDC_GIF_COUNT = 333, IDC_GIF_ONCE = 334,
    IDC_GIF_SAME_DELAY = 335, IDC_GIF_DELAY = 336,
    IDD_SPRITESHEET = 337, IDC_SHEET_COLUMNS = 338,
};

// What a dialog does after a command.
enum class DialogOutcome { Stay, Accept, Cancel };

// A spin button: a value that never leaves its limits.
class SpinValue {
public:
    SpinValue() = default;
    SpinValue(int lower, int upper, int value) { setLimits(lower, upper); set(value); }
    void setLimits(int lower, int upper) {
        lower_ = lower;
        upper_ = upper < lower ? lower : upper;
        set(value_);
    }
    // A value outside the limits is taken as the nearest limit.
    void set(int v) { value_ = v < lower_ ? lower_ : v > upper_ ? upper_ : v; }
    int value() const { return value_; }
    int lower() const { return lower_; }
    int upper() const { return upper_; }

private:
    int lower_ = 0, upper_ = 0, value_ = 0;
};

// The new-picture values the New command creates a window from; they live
// for the whole run and carry the last choice to the next opening.
struct NewPictureValues {
    static constexpr int kNameLimit = 48;
    int width = 320, height = 240, depth = 24;
    QString fileName;
};

class NewPictureRules {
public:
    static constexpr int kMinSide = 1, kMaxSide = 16384;
    // The fields take any number of up to five digits, so that a side out of
    // the limits can be typed and refused with a reason.
    static constexpr int kTypeLimit = 99999;
    static constexpr const char *kDefaultName = "picture.bmp";

    // Width and height start at the last values; depth always at 24 bits and
    // the name always at "picture.bmp".
    explicit NewPictureRules(const NewPictureValues &last);

    SpinValue width, height;
    int depth = 24;  // the checked radio button: 4, 8 or 24
    QString fileName() const { return fileName_; }
    // The entry field takes at most 48 characters.
    void setFileName(const QString &name);

    // The sides as typed, limits or not.
    void setTyped(int width, int height);
    // Why OK is refused for the sides typed and the depth checked: a side
    // past its limits, or a bitmap past the memory budget (`budgetBytes`);
    // empty when OK may create the picture.
    QString refusal(int64_t budgetBytes) const;
    // The text beside the fields.
    static QString limitsText();

    // OK stays in the dialog while there is a refusal.
    DialogOutcome command(int id, int64_t budgetBytes) const;
    // On OK: the dialog's values become the new-picture values.
    void store(NewPictureValues &values) const;

private:
    QString fileName_;
    int typedWidth_ = 0, typedHeight_ = 0;
};

class TextRenderRules {
public:
    static constexpr int kTextLimit = 256;

    explicit TextRenderRules(const QString &kept);

    QString text() const { return text_; }
    void setText(const QString &text);
    // The entry field's selection: all of the kept text at first.
    int selectionStart() const { return 0; }
    int selectionEnd() const { return int(text_.size()); }

    // IDC_TEXT_FONT keeps the dialog open (the caller opens the font dialog).
    DialogOutcome command(int id) const;
    void store(QString &kept) const { kept = text_; }

private:
    QString text_;
};

class GotoFrameRules {
public:
    explicit GotoFrameRules(int frameCount);
    SpinValue frame;  // read-only: spun, never typed
    // Reacts to OK (305) and to 2 and 306 only: identifier 1 is ignored.
    DialogOutcome command(int id) const;
};

// The copy range of Copy Frames: signed 16-bit, in this order.
struct CopyRange {
    int16_t from = 0, thru = 0, to = 0;
};

class CopyFramesRules {
public:
    explicit CopyFramesRules(int frameCount);
    SpinValue from, thru, to;  // read-only
    // OK closes only when thru is not below from; otherwise the dialog stays
    // open without a word.
    DialogOutcome command(int id) const;
    CopyRange range() const;
};

// Frame Properties: how long the current frame, or every frame, is shown,
// in hundredths of a second (as GIF files hold it).
struct FrameTiming {
    int delay = 0;
    bool allFrames = false;
};

class FramePropertiesRules {
public:
    static constexpr int kMaxDelay = 65535;
    // A frame without a delay of its own (a negative one) shows the
    // playback tick's, `tickDelay`.
    FramePropertiesRules(int frameDelay, int tickDelay);
    SpinValue delay;  // 0 .. kMaxDelay, typed or spun
    bool allFrames = false;
    DialogOutcome command(int id) const;
    FrameTiming timing() const { return {delay.value(), allFrames}; }
};

// GIF Animation, asked when frames are saved as GIF: how often viewers
// repeat them (GIF's loop count: 0 for ever, 1 to 65535 times, or -1 for
// none, played once) and, when asked, one delay for every frame.
struct GifTiming {
    int loopCount = 0;
    int allFramesDelay = -1;  // -1: each frame keeps its own
};

class GifSaveRules {
public:
    enum Repeat { Forever, Times, Once };
    // loopCount: the picture's (below -1: none read or set, for ever);
    // delay: the current frame's as Frame Properties shows it.
    GifSaveRules(int loopCount, int delay);
    Repeat repeat = Forever;
    SpinValue times;  // 1 .. 65535
    bool sameDelay = false;
    SpinValue delay;  // 0 .. 65535
    DialogOutcome command(int id) const;
    GifTiming timing() const;
};

// Sprite Sheet: the frames side by side in one picture, `columns` to a row
// (at first all in one row).
class SpriteSheetRules {
public:
    explicit SpriteSheetRules(int frameCount) : columns(1, frameCount, frameCount) {}
    SpinValue columns;
    DialogOutcome command(int id) const;
};

class SettingsRules {
public:
    // Keeps a copy of the flags to put back on Cancel.
    explicit SettingsRules(unsigned &settingsFlags);

    bool continuous = false;
    bool copyLastFrame = false;
    bool frameOnly = false;  // else "Frame and bitmap"
    bool copyOver = true;    // else "Logical OR", which is never in force

    void chooseFrameOnly() { frameOnly = true; }
    void chooseFrameAndBitmap() { frameOnly = false; }
    void chooseCopyOver() { copyOver = true; }
    // "Logical OR" is disabled: it may show a check but cannot be chosen.
    void chooseLogicalOr() {}
    static bool logicalOrEnabled() { return false; }

    // OK rebuilds the flags from the controls; Cancel restores the copy.
    DialogOutcome command(int id);
    unsigned flagsFromControls() const;

private:
    unsigned &flags_;
    unsigned copy_;
};

// The font dialog over the program's font records: the main font, its size
// and the dialog's starting point (a second record only the dialog changes).
struct FontChoice {
    QFont &mainFont;
    int &mainFontSize;
    QFont &startingPoint;

    // The font the dialog opens with: the starting point at mainFontSize.
    QFont dialogStart() const;
    // OK in the font dialog: both records take the font, the size its size.
    void chosen(const QFont &font) const;
};

// The sizes, in points, the font dialog offers for the text tool's font.
inline constexpr int kFontPointSizes[] = {8, 10, 12, 14, 18, 24, 30, 36, 42, 48, 56, 64, 72};

}  // namespace vendrel
