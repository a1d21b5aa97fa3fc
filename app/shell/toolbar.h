// The floating "Tools" window: a button for each tool row with a toolbar
// place, laid out in the rows' columns and rows, showing its glyph, with a
// tooltip naming its tool.  Closing it hides it (the Options menu brings it
// back).
#pragma once

#include "tools/registry.h"

#include <QWidget>

#include <functional>
#include <map>
#include <span>

class QAbstractButton;

namespace vendrel {

class ToolbarWindow : public QWidget {
    Q_OBJECT
public:
    // `onButton` receives the tool code of the button pressed, `onClose` is
    // called when the window is closed.
    ToolbarWindow(QWidget *owner, std::span<const ToolRow> tools, std::function<void(int tool)> onButton,
                  std::function<void()> onClose);

    // The button of a tool; nullptr for a tool without one.
    QAbstractButton *button(int tool) const;

protected:
    void closeEvent(QCloseEvent *e) override;

private:
    std::function<void(int)> onButton_;
    std::function<void()> onClose_;
    std::map<int, QAbstractButton *> buttons_;
};

}  // namespace vendrel
