#include "support/messages.h"

#include <QCoreApplication>

namespace vendrel {

QEvent::Type PrivateEvent::eventType() {
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

void postMessage(QObject *to, std::unique_ptr<PrivateEvent> event) {
    // Qt owns a posted event and deletes it, also when the receiver is gone.
    QCoreApplication::postEvent(to, event.release());
}

}  // namespace vendrel
