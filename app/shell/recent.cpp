#include "shell/recent.h"

#include <QSettings>

namespace vendrel {

namespace {
QSettings profile() { return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Vendrel")); }
QString key(int i) { return QStringLiteral("Recent%1").arg(i); }
}  // namespace

void RecentFiles::load() {
    QSettings s = profile();
    for (int i = 0; i < kSlots; ++i) slots_[i] = s.value(key(i)).toString();
}

void RecentFiles::save() const {
    QSettings s = profile();
    for (int i = 0; i < kSlots; ++i) s.setValue(key(i), slots_[i]);
    s.sync();
}

void RecentFiles::add(const QString &name) {
    for (int i = kSlots - 1; i > 0; --i) slots_[i] = slots_[i - 1];
    slots_[0] = name;
}

QString RecentFiles::slot(int n) const {
    if (n < 1 || n > kSlots) return {};
    return slots_[n - 1];
}

}  // namespace vendrel
