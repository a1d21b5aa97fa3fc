// Private messages: one event type carrying a code and its argument, posted
// with QCoreApplication::postEvent.  Worker threads reach windows only this
// way; every value an event carries is its own copy.
#pragma once

#include <QEvent>
#include <QString>

#include <cstdint>
#include <memory>

namespace vendrel {

enum PrivateMessage : int {
    UM_JOB_DONE = 1,        // to the main client: arg = picture id
    UM_PICTURE_LOADED = 2,  // to the main client: payload, the NewPicture
    UM_LAST_CLOSED = 3,
    UM_FIRST_OPENED = 4,
    UM_NOP = 5,
    UM_POINTER_POS = 6,     // to the status bar: arg = x | y << 16
    UM_ANIM_STEP = 7,
    UM_PUSH_STATUS = 8,     // to the status bar: text
    UM_POP_STATUS = 9,
    UM_GET_STATUS = 10,
    UM_FONT_DIALOG = 12,
    UM_SET_TITLE = 13,      // to the main client: arg = picture id, text (null: normal title)
    // Our own, for what the worker threads hand back besides the above.
    UM_THREAD_LAMP = 20,    // arg = lamp (1 file, 2 effects), value = 0 or 1
    UM_SHOW_MESSAGE = 21,   // arg = box kind, text
    UM_EFFECT_RESULT = 22,  // to the main client: payload, the EffectResult
    UM_REPLACE_STATUS = 23, // to the status bar: text in place of the one shown (no push)
    UM_STATUS_NOTICE = 24,  // to the status bar: a notice shown until the text next changes
};

// The lamps of the status bar: arg of UM_THREAD_LAMP.
enum ThreadLamp : int { LAMP_MAIN = 0, LAMP_FILE = 1, LAMP_EFFECTS = 2 };

// A value a message hands over whole (a loaded picture, an effect's result);
// the layer that posts it defines the type, the receiver takes it back.
class MessagePayload {
public:
    virtual ~MessagePayload() = default;
};

class PrivateEvent : public QEvent {
public:
    static QEvent::Type eventType();

    explicit PrivateEvent(int code, int64_t arg = 0)
        : QEvent(eventType()), code(code), arg(arg) {}
    PrivateEvent(int code, int64_t arg, const QString &text)
        : QEvent(eventType()), code(code), arg(arg), text(text), hasText(true) {}

    int code;
    int64_t arg;
    int64_t value = 0;
    QString text;
    bool hasText = false;  // false stands for a null text
    std::unique_ptr<MessagePayload> payload;  // freed with the event if never taken

    // The payload as a T, taken out of the event; nullptr if it is no T.
    template <class T>
    std::unique_ptr<T> take() {
        T *t = dynamic_cast<T *>(payload.get());
        if (!t) return nullptr;
        payload.release();
        return std::unique_ptr<T>(t);
    }
};

// Posts a private message (from any thread).
void postMessage(QObject *to, std::unique_ptr<PrivateEvent> event);
inline void postMessage(QObject *to, int code, int64_t arg = 0) {
    postMessage(to, std::make_unique<PrivateEvent>(code, arg));
}

}  // namespace vendrel
