// A test's own folder for the files it writes, removed with the test.
#pragma once

#include <QString>
#include <QTemporaryDir>

namespace vendrel::test {

class ScratchFolder {
protected:
    QTemporaryDir dir;
    // A file of that name in the folder.
    QString path(const QString &name) const { return dir.filePath(name); }
    QString path(const char *name) const { return dir.filePath(QString::fromUtf8(name)); }
};

}  // namespace vendrel::test
