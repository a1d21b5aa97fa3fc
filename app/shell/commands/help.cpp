// The Help menu.
#include "shell/commands/commands.h"

#include "resources/commands.h"
#include "shell/shell.h"
#include "shell/userguide.h"
#include "support/person.h"
#include "support/urlopener.h"

#include <QCoreApplication>
#include <QDir>
#include <QUrl>

namespace vendrel {

namespace {

void infoBox(Shell &shell, const QString &title, const QString &text, BoxKind kind = BoxKind::Information) {
    person().messageBox(shell.mainWindowWidget(), kind, title, text);
}

// The user guide in the desktop's browser; a box when it is not there (with
// every place it was looked for) or the desktop cannot show it.
void generalHelp(const CommandCall &c) {
    const QString title = QStringLiteral("General Help");
    QStringList folders = c.shell.userGuideFolders();
    if (folders.isEmpty()) folders = userGuideFolders(QCoreApplication::applicationDirPath());
    const QString guide = findUserGuide(folders);
    if (guide.isEmpty()) {
        QStringList looked;
        for (const QString &f : folders) looked << QDir(f).filePath(QString::fromUtf8(kUserGuideFile));
        infoBox(c.shell, title, QStringLiteral("The user guide was not found. It was looked for as:\n") + looked.join(u'\n'),
                BoxKind::Warning);
        return;
    }
    if (!openInDesktopViewer(QUrl::fromLocalFile(guide)))
        infoBox(c.shell, title, QStringLiteral("The desktop has no viewer to show the user guide:\n") + guide, BoxKind::Warning);
}

void productInfo(const CommandCall &c) { infoBox(c.shell, QStringLiteral("Product Information"), productInformation()); }

const CommandRow kRows[] = {
    {cmd::GeneralHelp, 0, generalHelp},
    {cmd::ProductInfo, 0, productInfo},
};

}  // namespace

// The date is joined to the text by the preprocessor, so it tells when this source file was last
// compiled, not when the program was linked or started.
QString productInformation() {
    return QStringLiteral("Vendrel v0.3 BETA by the Vendrel developers\nBuilt on " __DATE__);
}

std::span<const CommandRow> helpCommands() { return kRows; }

}  // namespace vendrel
