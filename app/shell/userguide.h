// Where Help > General Help finds the user guide: the HTML page the build
// makes from docs/user-guide.md.  The build tree lays it out beside the
// program as an installation does (the program in bin/, the guide in
// share/doc/vendrel/ of the same prefix), so one rule finds it in both.
#pragma once

#include <QString>
#include <QStringList>

namespace vendrel {

inline constexpr const char *kUserGuideFile = "user-guide.html";

// The folders the guide is looked for in, in order: the documentation folder
// relative to the program's folder, then that of the configured prefix.
QStringList userGuideFolders(const QString &programFolder);

// The guide of the first of `folders` that holds it as a file; empty if none.
QString findUserGuide(const QStringList &folders);

}  // namespace vendrel
