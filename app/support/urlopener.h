// Documents the desktop shows in its own viewer (the user guide) are opened
// through one function, so that tests can see what would be opened without
// starting a browser.
#pragma once

#include <QUrl>

#include <functional>

namespace vendrel {

// Asks the desktop to show `url` in the viewer it uses for such files; false
// when the desktop has none (or refused).
bool openInDesktopViewer(const QUrl &url);

// Replaces what openInDesktopViewer() does, e.g. with a recorder in tests; an
// empty function restores the desktop's viewer.  Main thread only.
void setUrlOpener(std::function<bool(const QUrl &)> opener);

}  // namespace vendrel
