/*
 * Keeps three choices in step: the family decides which styles are listed, and family, style and
 * size together make the sample's font. The widgets themselves hold the choice, and selectedFont
 * reads it from them on each call. The constructor fills everything before it connects the
 * signals, so no handler runs on a half-built dialog.
 */
#include "support/fontdialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGridLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

namespace vendrel {

namespace {

// Selects the row whose text is `text` (else the first row).
void selectText(QListWidget *list, const QString &text) {
    // Qt::MatchFixedString ignores case. In an empty list item(0) is null, so nothing becomes
    // current and the scrolling is skipped.
    const QList<QListWidgetItem *> found = list->findItems(text, Qt::MatchFixedString);
    list->setCurrentItem(found.isEmpty() ? list->item(0) : found.front());
    if (list->currentItem()) list->scrollToItem(list->currentItem());
}

QString currentText(const QListWidget *list) { return list->currentItem() ? list->currentItem()->text() : QString(); }

}  // namespace

// A font set in pixels reports a point size of -1, and the dialog then starts at 12.
FontDialog::FontDialog(QWidget *owner, const QFont &start, std::span<const int> pointSizes)
    : QDialog(owner), families_(new QListWidget(this)), styles_(new QListWidget(this)),
      sizes_(new QComboBox(this)), sample_(new QLabel(this)),
      startSize_(start.pointSize() > 0 ? start.pointSize() : 12) {
    setWindowTitle(tr("Font"));
    families_->addItems(QFontDatabase::families());
    for (int size : pointSizes) sizes_->addItem(QString::number(size), size);
    // The list holds the program's sizes; another size can be typed.
    sizes_->setEditable(true);
    // Keeps a typed size from being added to the list when Enter is pressed.
    sizes_->setInsertPolicy(QComboBox::NoInsert);
    sizes_->setValidator(new QIntValidator(1, 999, sizes_));
    // A start size missing from the list gives index -1, which selects no entry; the edit text set
    // next shows it all the same. With sizes 8, 10 and 12 and a start of 13, the box reads 13.
    sizes_->setCurrentIndex(sizes_->findData(startSize_));
    sizes_->setEditText(QString::number(startSize_));

    sample_->setText(QStringLiteral("AaBbYyZz"));
    sample_->setAlignment(Qt::AlignCenter);
    sample_->setMinimumHeight(80);
    // Without this the label would not paint its white Window colour.
    sample_->setAutoFillBackground(true);
    QPalette colours = sample_->palette();
    colours.setColor(QPalette::Window, Qt::white);
    colours.setColor(QPalette::WindowText, Qt::black);
    sample_->setPalette(colours);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(tr("Family:"), this), 0, 0);
    grid->addWidget(new QLabel(tr("Style:"), this), 0, 1);
    grid->addWidget(new QLabel(tr("Size:"), this), 0, 2);
    grid->addWidget(families_, 1, 0);
    grid->addWidget(styles_, 1, 1);
    grid->addWidget(sizes_, 1, 2, Qt::AlignTop);
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 2);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(sample_);
    layout->addWidget(buttons);

    // The family the start font resolves to (a generic name such as "Sans
    // Serif" is not in the list), and its style.
    selectText(families_, QFontInfo(start).family());
    // Falls back to the style Qt derives from the font's weight and slant when the resolved font
    // names none.
    fillStyles(QFontInfo(start).styleName().isEmpty() ? QFontDatabase::styleString(start) : QFontInfo(start).styleName());
    connect(families_, &QListWidget::currentTextChanged, this, [this] {
        // The current style's name is read before the list is cleared, so a style such as Bold
        // survives a change of family if the new one has it.
        fillStyles(currentText(styles_));
        showSample();
    });
    connect(styles_, &QListWidget::currentTextChanged, this, &FontDialog::showSample);
    connect(sizes_, &QComboBox::currentTextChanged, this, &FontDialog::showSample);
    showSample();
}

void FontDialog::fillStyles(const QString &preferred) {
    // Clearing and refilling would otherwise send currentTextChanged and draw samples from an
    // unfinished list; callers refresh the sample themselves.
    const QSignalBlocker block(styles_);
    styles_->clear();
    styles_->addItems(QFontDatabase::styles(currentText(families_)));
    selectText(styles_, preferred);
}

QFont FontDialog::selectedFont() const {
    const QString family = currentText(families_);
    bool typed = false;
    const int size = sizes_->currentText().toInt(&typed);
    // The validator lets the box stand empty or at 0 during typing, and the start size fills in
    // until a usable number is there.
    return QFontDatabase::font(family, currentText(styles_), typed && size > 0 ? size : startSize_);
}

void FontDialog::showSample() { sample_->setFont(selectedFont()); }

}  // namespace vendrel
