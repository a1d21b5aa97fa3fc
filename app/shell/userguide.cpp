/*
 * Lists the folders that may hold the user guide and returns the first match as an absolute path.
 */
#include "shell/userguide.h"

#include <QDir>
#include <QFileInfo>

namespace vendrel {

QStringList userGuideFolders(const QString &programFolder) {
    QStringList folders{QDir::cleanPath(QDir(programFolder).filePath(QStringLiteral(VENDREL_DOC_FROM_PROGRAM)))};
    const QString installed = QDir::cleanPath(QStringLiteral(VENDREL_INSTALLED_DOC_DIR));
    // Both paths are cleaned first, so a program running from the configured prefix yields one
    // folder, not two.
    if (!folders.contains(installed)) folders << installed;
    return folders;
}

QString findUserGuide(const QStringList &folders) {
    for (const QString &folder : folders) {
        const QFileInfo guide(QDir(folder), QString::fromUtf8(kUserGuideFile));
        if (guide.isFile()) return guide.absoluteFilePath();
    }
    return {};
}

}  // namespace vendrel
