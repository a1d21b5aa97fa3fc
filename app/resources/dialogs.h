// The dialog templates of the program: each dialog's title, its box and its
// controls in dialog units (x, y, width, height from the bottom-left corner).
#pragma once

#include <span>

namespace vendrel {

enum class ControlKind { GroupBox, Text, Spin, ReadOnlySpin, Radio, Check, Entry, Button };

enum ControlFlag : unsigned {
    CTL_GROUP = 1,     // starts a group (of radio buttons)
    CTL_DEFAULT = 2,   // the default push button
};

struct ControlDef {
    int id;            // 0 for controls nobody asks for
    ControlKind kind;
    const char *text;
    int x, y, cx, cy;
    unsigned flags;
};

struct DialogTemplate {
    int id;
    const char *title;
    int x, y, cx, cy;
    std::span<const ControlDef> controls;
};

const DialogTemplate &newPictureTemplate();   // 300
const DialogTemplate &textRenderTemplate();   // 307
const DialogTemplate &gotoFrameTemplate();    // 309
const DialogTemplate &copyFramesTemplate();   // 311
const DialogTemplate &settingsTemplate();     // 316
const DialogTemplate &framePropertiesTemplate();  // 326
const DialogTemplate &gifSaveTemplate();      // 330
const DialogTemplate &spriteSheetTemplate();  // 337

}  // namespace vendrel
