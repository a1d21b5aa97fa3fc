// The floating "Tools" window: ten buttons that choose the drawing tool,
// each with a tooltip naming its tool.  Closing it hides it (the Options
// menu brings it back).
#pragma once

#include <QWidget>

#include <functional>

class QAbstractButton;

namespace vendrel {

class ToolbarWindow : public QWidget {
    Q_OBJECT
public:
    // `onButton` receives the button identifier 401 .. 410, `onClose` is
    // called when the window is closed.
    ToolbarWindow(QWidget *owner, std::function<void(int)> onButton, std::function<void()> onClose);

    QAbstractButton *button(int id) const;

protected:
    void closeEvent(QCloseEvent *e) override;

private:
    std::function<void(int)> onButton_;
    std::function<void()> onClose_;
    QAbstractButton *buttons_[10] = {};
};

}  // namespace vendrel
