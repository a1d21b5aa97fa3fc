// The program's font dialog: a family, its style and a size from the program's
// own list of sizes (which Qt's font dialog cannot be given), with a sample
// in black on white.  A size that is not in the list can still be typed.
#pragma once

#include <QDialog>
#include <QFont>

#include <span>

class QComboBox;
class QLabel;
class QListWidget;

namespace vendrel {

class FontDialog : public QDialog {
    Q_OBJECT
public:
    FontDialog(QWidget *owner, const QFont &start, std::span<const int> pointSizes);

    // The font as chosen so far: family, style and the size shown.
    QFont selectedFont() const;

    QListWidget *familyList() const { return families_; }
    QListWidget *styleList() const { return styles_; }
    QComboBox *sizeBox() const { return sizes_; }

private:
    void fillStyles(const QString &preferred);
    void showSample();

    QListWidget *families_;
    QListWidget *styles_;
    QComboBox *sizes_;
    QLabel *sample_;
    int startSize_;
};

}  // namespace vendrel
