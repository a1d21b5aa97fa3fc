// The Help menu.
#include "shell/commands/commands.h"

#include "resources/commands.h"
#include "shell/shell.h"
#include "support/person.h"

namespace vendrel {

namespace {

void infoBox(Shell &shell, const QString &title, const QString &text) {
    person().messageBox(shell.mainWindowWidget(), BoxKind::Information, title, text);
}

void generalHelp(const CommandCall &c) {
    infoBox(c.shell, QStringLiteral("General Help"), QStringLiteral("Online help will be available\nin a future release."));
}

void productInfo(const CommandCall &c) { infoBox(c.shell, QStringLiteral("Product Information"), productInformation()); }

const CommandRow kRows[] = {
    {cmd::GeneralHelp, 0, generalHelp},
    {cmd::ProductInfo, 0, productInfo},
};

}  // namespace

QString productInformation() {
    return QStringLiteral("Vendrel v0.3 BETA by the Vendrel developers\nBuilt on " __DATE__);
}

std::span<const CommandRow> helpCommands() { return kRows; }

}  // namespace vendrel
