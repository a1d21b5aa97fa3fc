// The Attributes menu: line width, line type and the current font.
#include "shell/commands/commands.h"

#include "resources/commands.h"
#include "shell/mainwindow.h"
#include "shell/shell.h"

namespace vendrel {

namespace {

// Width 1 gives Normal, 2 gives Double and whatever else Triple.
int widthItem(int lineWidth) {
    return lineWidth == 1 ? cmd::NormalWidth : lineWidth == 2 ? cmd::DoubleWidth : cmd::TripleWidth;
}

// The inverse of lineTypeOf; a new line type needs a case in both, or it falls to long dash.
int typeItem(int lineType) {
    switch (lineType) {
    case LINETYPE_SOLID: return cmd::SolidLine;
    case LINETYPE_DOT: return cmd::DotLine;
    case LINETYPE_DASHDOT: return cmd::DashDotLine;
    case LINETYPE_SHORTDASH: return cmd::ShortDashLine;
    default: return cmd::LongDashLine;
    }
}

int lineTypeOf(int id) {
    switch (id) {
    case cmd::SolidLine: return LINETYPE_SOLID;
    case cmd::DotLine: return LINETYPE_DOT;
    case cmd::DashDotLine: return LINETYPE_DASHDOT;
    case cmd::ShortDashLine: return LINETYPE_SHORTDASH;
    default: return LINETYPE_LONGDASH;
    }
}

void moveCheck(Shell &shell, int from, int to) {
    // The old mark is cleared by hand, since the items are set one by one. Without a main window
    // there is nothing to mark.
    if (MainWindow *m = shell.mainWindow()) {
        m->setItemChecked(from, false);
        m->setItemChecked(to, true);
    }
}

// Width and type are the program's, as the menu's checks show: every open
// picture draws with them, and pictures made later start with them.
void applyToEveryPicture(Shell &shell) {
    const ToolState &t = shell.tools();
    for (Picture *p = shell.pictures().head(); p; p = p->next()) p->setLineAttributes(t.lineType, t.lineWidth);
}

void lineWidth(const CommandCall &c) {
    ToolState &t = c.shell.tools();
    if (widthItem(t.lineWidth) == c.id) return;
    // Must come before the new width is stored: the old width is what names the item to uncheck.
    moveCheck(c.shell, widthItem(t.lineWidth), c.id);
    // Relies on the three width identifiers being consecutive: DoubleWidth is NormalWidth + 1,
    // which gives 1 + 1 = 2.
    t.lineWidth = c.id - cmd::NormalWidth + 1;
    applyToEveryPicture(c.shell);
}

void lineType(const CommandCall &c) {
    ToolState &t = c.shell.tools();
    if (typeItem(t.lineType) == c.id) return;
    moveCheck(c.shell, typeItem(t.lineType), c.id);
    // Mapped by a switch, so these identifiers may have any values.
    t.lineType = lineTypeOf(c.id);
    applyToEveryPicture(c.shell);
}

void font(const CommandCall &c) { chooseMainFont(c.shell, c.shell.mainWindowWidget()); }

// Font has no guards and may run with a null picture, which font() never touches.
const CommandRow kRows[] = {
    {cmd::NormalWidth, NeedsPicture, lineWidth}, {cmd::DoubleWidth, NeedsPicture, lineWidth},
    {cmd::TripleWidth, NeedsPicture, lineWidth}, {cmd::SolidLine, NeedsPicture, lineType},
    {cmd::DotLine, NeedsPicture, lineType},      {cmd::DashDotLine, NeedsPicture, lineType},
    {cmd::ShortDashLine, NeedsPicture, lineType}, {cmd::LongDashLine, NeedsPicture, lineType},
    {cmd::Font, 0, font},
};

}  // namespace

std::span<const CommandRow> attributeCommands() { return kRows; }

}  // namespace vendrel
