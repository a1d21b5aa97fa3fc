// Turns the user guide (Markdown) into the HTML page that Help > General Help
// opens in the desktop's browser:
//   vendrel_guide_html user-guide.md user-guide.html
// Relative links and pictures (images/...) stay as they are, so the page
// shows its pictures from the folder it is installed in.
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>

#include <cstdio>

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s GUIDE.md GUIDE.html\n", argv[0]);
        return 2;
    }
    // The fonts (the code blocks' fixed face) need a GUI application; no
    // screen, and no session's runtime folder, is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir runtime;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && runtime.isValid())
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    QGuiApplication app(argc, argv);
    QFile in(QString::fromLocal8Bit(argv[1]));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }
    const QString markdown = QString::fromUtf8(in.readAll());
    QTextDocument guide;
    // The browser's own sans-serif face, at a size for reading.
    guide.setDefaultFont(QFont(QStringLiteral("sans-serif"), 11));
    guide.setMarkdown(markdown, QTextDocument::MarkdownDialectGitHub);
    guide.setMetaInformation(QTextDocument::DocumentTitle, guide.firstBlock().text());
    QFile out(QString::fromLocal8Bit(argv[2]));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(guide.toHtml().toUtf8()) < 0 ||
        !out.flush()) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
        return 1;
    }
    return 0;
}
