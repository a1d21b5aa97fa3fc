#include "support/placement.h"

#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace vendrel {

QPoint centredOn(const QRect &over, const QSize &frame, const QRect &available) {
    const QPoint centre = over.center();
    QPoint at(centre.x() - (frame.width() - 1) / 2, centre.y() - (frame.height() - 1) / 2);
    if (available.isEmpty()) return at;
    // Right and bottom first, so that the top-left corner wins.
    at.setX(std::max(available.left(), std::min(at.x(), available.right() + 1 - frame.width())));
    at.setY(std::max(available.top(), std::min(at.y(), available.bottom() + 1 - frame.height())));
    return at;
}

void centreOnOwner(QWidget &window) {
    const QWidget *parent = window.parentWidget();
    if (!parent) return;
    const QWidget *owner = parent->window();
    const QScreen *screen = owner->screen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    // Framed already (shown before): its own frame, which move() places.
    if (window.frameGeometry().size() != window.size()) {
        window.move(centredOn(owner->frameGeometry(), window.frameGeometry().size(), available));
        return;
    }
    // Not framed yet, move() places the inside, and the desktop then puts
    // the frame around it: the owner's frame, which it will get too, counts.
    const QRect ownerFrame = owner->frameGeometry();
    const QPoint inset = owner->geometry().topLeft() - ownerFrame.topLeft();
    const QSize decoration = ownerFrame.size() - owner->size();
    window.move(centredOn(ownerFrame, window.size() + decoration, available) + inset);
}

}  // namespace vendrel
