// The Attributes menu: line width, line type and the current font.
#include "shell/commands/commands.h"

#include "resources/commands.h"
#include "shell/mainwindow.h"
#include "shell/shell.h"

namespace vendrel {

namespace {

int widthItem(int lineWidth) {
    return lineWidth == 1 ? IDM_WIDTH_NORMAL : lineWidth == 2 ? IDM_WIDTH_DOUBLE : IDM_WIDTH_TRIPLE;
}

int typeItem(int lineType) {
    switch (lineType) {
    case LINETYPE_SOLID: return IDM_TYPE_SOLID;
    case LINETYPE_DOT: return IDM_TYPE_DOT;
    case LINETYPE_DASHDOT: return IDM_TYPE_DASHDOT;
    case LINETYPE_SHORTDASH: return IDM_TYPE_SHORTDASH;
    default: return IDM_TYPE_LONGDASH;
    }
}

int lineTypeOf(int id) {
    switch (id) {
    case IDM_TYPE_SOLID: return LINETYPE_SOLID;
    case IDM_TYPE_DOT: return LINETYPE_DOT;
    case IDM_TYPE_DASHDOT: return LINETYPE_DASHDOT;
    case IDM_TYPE_SHORTDASH: return LINETYPE_SHORTDASH;
    default: return LINETYPE_LONGDASH;
    }
}

void moveCheck(Shell &shell, int from, int to) {
    if (MainWindow *m = shell.mainWindow()) {
        m->setItemChecked(from, false);
        m->setItemChecked(to, true);
    }
}

// Width and type reach only the active picture now; pictures made later
// start with the current values, the others keep theirs.
void lineWidth(const CommandCall &c) {
    ToolState &t = c.shell.tools();
    if (widthItem(t.lineWidth) == c.id) return;
    moveCheck(c.shell, widthItem(t.lineWidth), c.id);
    t.lineWidth = c.id - IDM_WIDTH_NORMAL + 1;
    c.picture->windowContext().setLineWidth(t.lineWidth);
    c.picture->pictureContext().setLineWidth(t.lineWidth);
}

void lineType(const CommandCall &c) {
    ToolState &t = c.shell.tools();
    if (typeItem(t.lineType) == c.id) return;
    moveCheck(c.shell, typeItem(t.lineType), c.id);
    t.lineType = lineTypeOf(c.id);
    c.picture->windowContext().setLineType(platform::LineType(t.lineType));
    c.picture->pictureContext().setLineType(platform::LineType(t.lineType));
}

void font(const CommandCall &c) { chooseMainFont(c.shell, c.shell.mainWindowWidget()); }

const CommandRow kRows[] = {
    {IDM_WIDTH_NORMAL, NeedsPicture, lineWidth}, {IDM_WIDTH_DOUBLE, NeedsPicture, lineWidth},
    {IDM_WIDTH_TRIPLE, NeedsPicture, lineWidth}, {IDM_TYPE_SOLID, NeedsPicture, lineType},
    {IDM_TYPE_DOT, NeedsPicture, lineType},      {IDM_TYPE_DASHDOT, NeedsPicture, lineType},
    {IDM_TYPE_SHORTDASH, NeedsPicture, lineType}, {IDM_TYPE_LONGDASH, NeedsPicture, lineType},
    {IDM_FONT, 0, font},
};

}  // namespace

std::span<const CommandRow> attributeCommands() { return kRows; }

}  // namespace vendrel
