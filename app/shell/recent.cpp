/*
 * Keeps file names in a fixed array, newest first; load and save copy all of it from and to the
 * user's INI file, while add and remove change memory only.
 */
#include "shell/recent.h"

#include <QSettings>

namespace vendrel {

namespace {
QSettings profile() { return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Vendrel")); }
QString key(int i) { return QStringLiteral("Recent%1").arg(i); }
}  // namespace

void RecentFiles::load() {
    QSettings s = profile();
    // A missing key reads as an empty string, which marks a free slot.
    for (int i = 0; i < kSlots; ++i) slots_[i] = s.value(key(i)).toString();
}

void RecentFiles::save() const {
    QSettings s = profile();
    for (int i = 0; i < kSlots; ++i) s.setValue(key(i), slots_[i]);
    s.sync();
}

void RecentFiles::add(const QString &name) {
    int from = kSlots - 1;  // the slot that is given up
    for (int i = 0; i < kSlots; ++i)
        if (slots_[i] == name) {
            from = i;
            break;
        }
    // Runs downwards so that no name is overwritten before it is copied: adding C to A B C D E
    // gives C A B D E.
    for (int i = from; i > 0; --i) slots_[i] = slots_[i - 1];
    slots_[0] = name;
}

void RecentFiles::remove(const QString &name) {
    // Never passes i, so the array can be compacted in place.
    int kept = 0;
    for (int i = 0; i < kSlots; ++i)
        if (slots_[i] != name) slots_[kept++] = slots_[i];
    while (kept < kSlots) slots_[kept++].clear();
}

QString shortenedPath(const QString &path, int maxChars) {
    if (path.size() <= maxChars) return path;
    const QString dots = QStringLiteral("...");
    // Without a slash this is 0, and the whole path counts as the name.
    const int nameStart = path.lastIndexOf(QLatin1Char('/')) + 1;
    // The first folder ("/home/" of "/home/ann/..."), when there is one.
    const int firstEnd = path.indexOf(QLatin1Char('/'), 1);
    const QString head = firstEnd > 0 && firstEnd < nameStart ? path.left(firstEnd + 1) : QString();
    // The longest tail from a "/" on that still fits.
    for (int cut = path.indexOf(QLatin1Char('/'), head.size()); cut >= 0 && cut < nameStart;
         cut = path.indexOf(QLatin1Char('/'), cut + 1)) {
        // Cuts move rightwards, so the first fit keeps the most folders: "/home/ann/pics/cat.png"
        // at 20 gives "/home/.../cat.png".
        const QString candidate = head + dots + path.mid(cut);
        if (candidate.size() <= maxChars) return candidate;
    }
    const QString name = path.mid(nameStart);
    if (name.size() + dots.size() + 1 <= maxChars) return dots + QLatin1Char('/') + name;
    return dots + name.right(maxChars - dots.size());
}

QString RecentFiles::slot(int n) const {
    if (n < 1 || n > kSlots) return {};
    return slots_[n - 1];
}

}  // namespace vendrel
