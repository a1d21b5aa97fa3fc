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
    // The new name goes into slot 0; the oldest falls out.  A name already
    // on the list moves to the top instead, so a picture saved again and
    // again takes one slot.
    void add(const QString &name);
    // Takes the name off the list; the later ones move up.
    void remove(const QString &name);
    // Slot n - 1 for n = 1 .. 5; empty for any other n.
    QString slot(int n) const;

private:
    std::array<QString, kSlots> slots_;
};

// A long path shortened for a menu: the file's name whole, and as many of its
// last folders as fit in `maxChars` after the first folder and "..." (a
// name longer than that keeps its end).
QString shortenedPath(const QString &path, int maxChars = 40);

}  // namespace vendrel
