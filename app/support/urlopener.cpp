/*
 * Passes a URL to the replacement function kept in one static, or to QDesktopServices while that
 * is empty, and returns the result.
 */
#include "support/urlopener.h"

#include <QDesktopServices>

namespace vendrel {

namespace {
std::function<bool(const QUrl &)> &opener() {
    static std::function<bool(const QUrl &)> o;
    return o;
}
}  // namespace

bool openInDesktopViewer(const QUrl &url) {
    if (opener()) return opener()(url);
    return QDesktopServices::openUrl(url);
}

void setUrlOpener(std::function<bool(const QUrl &)> o) { opener() = std::move(o); }

}  // namespace vendrel
