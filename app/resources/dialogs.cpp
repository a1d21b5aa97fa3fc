/*
 * Holds the fixed layouts of the program's dialogs as constant tables and hands each out by
 * reference through a small accessor. A control array lists one dialog's captions, fields and
 * buttons with id, kind, text, position, size and flags; a row of the template table joins such an
 * array to a dialog id, a title and a rectangle. Nothing here creates a window or keeps state. OK
 * is 305 and Cancel 306 in every dialog, with OK as the default button.
 */
#include "resources/dialogs.h"

namespace vendrel {

namespace {

using K = ControlKind;

// Positions count upward from the bottom edge: Width at y 70 stands above Height at 53, and the
// buttons come lowest. Captions and group boxes share id 0, so they can't be told apart by id,
// while the empty texts 337 and 338 have ids of their own.
const ControlDef kNewPicture[] = {
    {0, K::GroupBox, "New Image", 7, 7, 164, 91, 0},
    {0, K::Text, "Width", 14, 70, 30, 8, 0},
    {0, K::Text, "Height", 14, 53, 30, 8, 0},
    {337, K::Text, "", 14, 36, 94, 16, 0},  // the limits, on two lines
    {338, K::Text, "", 7, 101, 214, 18, 0},
    {301, K::Spin, "", 52, 70, 40, 12, 0},
    {302, K::Spin, "", 52, 53, 40, 12, 0},
    {0, K::GroupBox, "Depth", 109, 40, 51, 49, 0},
    {323, K::Radio, "4 bit", 116, 70, 39, 10, CTL_GROUP},
    {324, K::Radio, "8 bit", 116, 57, 39, 10, 0},
    {325, K::Radio, "24 bit", 116, 44, 39, 10, 0},
    {0, K::Text, "Filename", 17, 27, 47, 8, 0},
    {304, K::Entry, "", 19, 16, 141, 8, 0},
    {305, K::Button, "OK", 180, 25, 40, 14, CTL_DEFAULT},
    {306, K::Button, "Cancel", 180, 7, 40, 14, 0},
};

const ControlDef kTextRender[] = {
    {0, K::Text, "Text:", 5, 34, 24, 10, 0},
    {308, K::Entry, "", 35, 36, 257, 7, 0},
    {315, K::Button, "Current Font...", 35, 8, 90, 15, 0},
    {305, K::Button, "OK", 198, 8, 40, 15, CTL_DEFAULT},
    {306, K::Button, "Cancel", 257, 8, 40, 15, 0},
};

const ControlDef kGotoFrame[] = {
    {0, K::Text, "Go To Frame:", 14, 38, 58, 10, 0},
    {310, K::ReadOnlySpin, "", 74, 38, 35, 12, 0},
    {305, K::Button, "OK", 16, 12, 40, 15, CTL_DEFAULT},
    {306, K::Button, "Cancel", 89, 12, 40, 15, 0},
};

// The three numbers read as a sentence: frames 312 through 313 are copied to 314.
const ControlDef kCopyFrames[] = {
    {0, K::Text, "Copy", 8, 64, 22, 10, 0},
    {312, K::ReadOnlySpin, "", 37, 64, 40, 12, 0},
    {0, K::Text, "through", 83, 64, 33, 10, 0},
    {313, K::ReadOnlySpin, "", 119, 64, 40, 12, 0},
    {0, K::Text, "To", 16, 40, 15, 10, 0},
    {314, K::ReadOnlySpin, "", 37, 40, 40, 12, 0},
    {305, K::Button, "OK", 30, 12, 40, 15, CTL_DEFAULT},
    {306, K::Button, "Cancel", 102, 12, 40, 15, 0},
};

// CTL_GROUP on 319 and 321 starts a new set of radio buttons, so one Positioning and one Place
// choice can hold together; on 317 it ends the Place set. Both inner boxes span y 30 to 60 within
// Paste's 27 to 81, leaving room for Continuous at 63.
const ControlDef kSettings[] = {
    {0, K::GroupBox, "Paste", 9, 27, 201, 54, 0},
    {318, K::Check, "Continuous", 21, 63, 60, 10, 0},
    {0, K::GroupBox, "Positioning", 15, 30, 102, 30, 0},
    {319, K::Radio, "Frame only", 21, 42, 69, 10, CTL_GROUP},
    {320, K::Radio, "Frame and bitmap", 21, 33, 90, 10, 0},
    {0, K::GroupBox, "Place", 123, 30, 81, 30, 0},
    {321, K::Radio, "Copy over", 129, 42, 60, 10, CTL_GROUP},
    {322, K::Radio, "Logical OR", 129, 33, 66, 10, 0},
    {0, K::GroupBox, "Animation", 9, 3, 201, 21, 0},
    {317, K::Check, "Copy last frame with \"Add\"", 15, 6, 138, 10, CTL_GROUP},
    {305, K::Button, "OK", 219, 24, 40, 14, CTL_DEFAULT},
    {306, K::Button, "Cancel", 219, 6, 40, 14, 0},
};

// The delay is in hundredths of a second, so 50 means half a second.
const ControlDef kFrameProperties[] = {
    {0, K::Text, "Delay (1/100 s):", 10, 58, 70, 10, 0},
    {327, K::Spin, "", 84, 58, 50, 12, 0},
    {328, K::Radio, "This frame", 10, 40, 70, 10, CTL_GROUP},
    {329, K::Radio, "All frames", 84, 40, 70, 10, 0},
    {305, K::Button, "OK", 16, 12, 40, 15, CTL_DEFAULT},
    {306, K::Button, "Cancel", 94, 12, 40, 15, 0},
};

// The count 333 belongs to the Times choice and sits between radio buttons of one set, which runs
// from 331 to 334.
const ControlDef kGifSave[] = {
    {0, K::GroupBox, "Repeat", 7, 44, 170, 52, 0},
    {331, K::Radio, "For ever", 14, 76, 60, 10, CTL_GROUP},
    {332, K::Radio, "Times:", 14, 63, 40, 10, 0},
    {333, K::Spin, "", 60, 62, 45, 12, 0},
    {334, K::Radio, "Once (no repeat)", 14, 50, 90, 10, 0},
    {335, K::Check, "Every frame shown (1/100 s):", 8, 27, 135, 10, 0},
    {336, K::Spin, "", 145, 26, 40, 12, 0},
    {305, K::Button, "OK", 190, 25, 40, 14, CTL_DEFAULT},
    {306, K::Button, "Cancel", 190, 7, 40, 14, 0},
};

// Id 338 is a text in the New Picture dialog and a spin field here: control ids are unique only
// within one dialog.
const ControlDef kSpriteSheet[] = {
    {0, K::Text, "Columns:", 18, 38, 45, 10, 0},
    {338, K::Spin, "", 68, 38, 45, 12, 0},
    {305, K::Button, "OK", 16, 12, 40, 15, CTL_DEFAULT},
    {306, K::Button, "Cancel", 89, 12, 40, 15, 0},
};

// The accessors below pick rows by position, not by dialog id, so a row inserted or moved here
// needs their indices changed too.
const DialogTemplate kTemplates[] = {
    {300, "New Picture", 37, 31, 228, 121, kNewPicture},
    {307, "Text Render", 13, 56, 308, 54, kTextRender},
    {309, "Go To Frame", 69, 68, 147, 60, kGotoFrame},
    {311, "Copy Frames", 40, 48, 172, 87, kCopyFrames},
    {316, "Settings", 18, 27, 267, 84, kSettings},
    {326, "Frame Properties", 60, 60, 160, 80, kFrameProperties},
    {330, "GIF Animation", 40, 40, 240, 104, kGifSave},
    {337, "Sprite Sheet", 69, 68, 147, 60, kSpriteSheet},
};

}  // namespace

const DialogTemplate &newPictureTemplate() { return kTemplates[0]; }
const DialogTemplate &textRenderTemplate() { return kTemplates[1]; }
const DialogTemplate &gotoFrameTemplate() { return kTemplates[2]; }
const DialogTemplate &copyFramesTemplate() { return kTemplates[3]; }
const DialogTemplate &settingsTemplate() { return kTemplates[4]; }
const DialogTemplate &framePropertiesTemplate() { return kTemplates[5]; }
const DialogTemplate &gifSaveTemplate() { return kTemplates[6]; }
const DialogTemplate &spriteSheetTemplate() { return kTemplates[7]; }

}  // namespace vendrel
