// The list of the five picture files opened last, kept in the user's settings
// (application "Vendrel", keys Recent0 .. Recent4).
#pragma once

#include <QString>

#include <array>

namespace vendrel {

class RecentFiles {
public:
    static constexpr int kSlots = 5;

    void load();
    void save() const;
    // The new name goes into slot 0; the oldest falls out.  No duplicate check.
    void add(const QString &name);
    // Slot n - 1 for n = 1 .. 5; empty for any other n.
    QString slot(int n) const;

private:
    std::array<QString, kSlots> slots_;
};

}  // namespace vendrel
