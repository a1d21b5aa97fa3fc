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
    // Framed already (shown before), the window's own frame; else its
    // owner's, as the desktop will give it the same.
    const bool framed = window.frameGeometry().size() != window.size();
    const QSize decoration = framed ? window.frameGeometry().size() - window.size()
                                    : owner->frameGeometry().size() - owner->size();
    const QScreen *screen = owner->screen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    window.move(centredOn(owner->frameGeometry(), window.size() + decoration, available));
}

}  // namespace vendrel
