// Where the program's dialogs and boxes appear: centred on the window that
// owns them (the main window, or a dialog that is itself centred on it),
// never at a template's place or in the middle of the screen.  One place
// decides it for every dialog, the program's own and Qt's.
#pragma once

#include <QPoint>
#include <QRect>
#include <QShowEvent>
#include <QSize>

class QWidget;

namespace vendrel {

// The top-left corner of a frame of size `frame` centred on `over`, moved
// into `available` where it would stand out of it (a frame larger than
// `available` keeps its top-left corner on it, so its title bar can be
// reached).
QPoint centredOn(const QRect &over, const QSize &frame, const QRect &available);

// Moves a window about to be shown so that its frame is centred on its
// owner's window (its parent's top-level window) and on that window's
// screen; a window without an owner is left where it is.  Before a window
// is first shown the desktop has not framed it yet: it is taken to get the
// frame its owner has.
void centreOnOwner(QWidget &window);

// A dialog (Qt's or one of ours) that takes its place on its owner each
// time it is shown: after the dialog's own showEvent, which gives it its
// final size, and before the desktop maps it.
template <class Dialog>
class CentredOnOwner : public Dialog {
public:
    using Dialog::Dialog;

protected:
    void showEvent(QShowEvent *e) override {
        Dialog::showEvent(e);
        if (!e->spontaneous()) centreOnOwner(*this);
    }
};

}  // namespace vendrel
