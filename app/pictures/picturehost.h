// What a picture window needs from the program around it, as a Qt MDI child
// signals its main window instead of calling it.  The shell implements it;
// picture windows know nothing else above them.
#pragma once

#include <QPoint>
#include <QSize>

#include <cstdint>

class QMdiArea;
class QWidget;

namespace vendrel {

class Picture;
class PictureList;

// The keys held with a mouse event (PictureHost::routeMouse).
enum HeldKey : unsigned { kShiftHeld = 1u, kControlHeld = 2u };

class PictureHost {
public:
    // A mouse event (MOUSE_*) at client point (x, y), for the current tool,
    // with the HeldKey bits of the keys held.
    virtual void routeMouse(Picture &p, int x, int y, int event, unsigned keys = 0) = 0;
    // True while a tool has a shape in progress: button 2 then cancels it
    // instead of opening the context menu.
    virtual bool shapeInProgress() const = 0;
    // The pointer moved to client point (x, y) (the status bar shows it).
    virtual void pointerMoved(int x, int y) = 0;
    virtual void showContextMenu(QPoint globalPos) = 0;
    // The picture's window lost the mouse capture without being told to.
    virtual void captureLost(Picture &p) = 0;

    // The open pictures, and where their windows go.
    virtual PictureList &pictures() = 0;
    virtual QMdiArea *mdiArea() const = 0;
    // The part of the area, from its top-left corner, where a new picture
    // window may open: less whatever of the program's own windows (Tools,
    // Colours) stands over the area, so a new picture is never under them.
    virtual QSize roomForPictures() const = 0;
    // The owner of the boxes a picture window shows.
    virtual QWidget *dialogOwner() const = 0;
    // Line type and width a new picture starts with.
    virtual int lineType() const = 0;
    virtual int lineWidth() const = 0;

    // A picture window was made and its picture joined the list, was
    // activated (focus or MDI activation), or is being destroyed (its picture
    // still in the list).
    virtual void pictureOpened(Picture &p) = 0;
    virtual void pictureActivated(Picture &p) = 0;
    virtual void pictureClosing(Picture &p) = 0;
    // The window's close box was pressed: false keeps it open (the user
    // cancelled, or the picture's work is still running).
    virtual bool pictureMayClose(Picture &p) = 0;
    // The animation timer's step reached a playing picture.
    virtual void animationStep(Picture &p) = 0;

protected:
    ~PictureHost() = default;
};

}  // namespace vendrel
