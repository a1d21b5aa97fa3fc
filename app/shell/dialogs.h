// The program's modal dialogs: widgets built from the dialog templates, whose
// rules are those of shell/dialog_rules.h, and the functions that run them
// through the person (so that tests can answer them).
#pragma once

#include "resources/dialogs.h"
#include "shell/dialog_rules.h"
#include "support/placement.h"

#include <QDialog>

#include <functional>
#include <map>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace vendrel {

// A dialog laid out from its template, centred on its owner; the push
// buttons, Escape and the close button all end in command(), and `rules`
// decides what follows.
class TemplateDialog : public CentredOnOwner<QDialog> {
    Q_OBJECT
public:
    TemplateDialog(QWidget *owner, const DialogTemplate &t, std::function<DialogOutcome(int)> rules);

    QWidget *control(int id) const;
    QSpinBox *spin(int id) const;
    QRadioButton *radio(int id) const;
    QCheckBox *check(int id) const;
    QLineEdit *entry(int id) const;
    QPushButton *button(int id) const;

    // What a command identifier does: close with OK or Cancel, or nothing.
    void command(int id);
    // Where the template puts a control, in pixels of this dialog.
    QRect controlRect(const ControlDef &c) const;
    // Escape and the close button: the platform's Cancel identifier.
    void reject() override { command(DID_CANCEL); }

private:
    const DialogTemplate &template_;
    std::function<DialogOutcome(int)> rules_;
    std::map<int, QWidget *> controls_;
};

// Each returns true for OK with the results stored, false when cancelled
// (nothing stored).  The names given to the person are the dialogs' titles.
// OK is refused, with the reason shown in the dialog, for a side past the
// limits or a bitmap past `budgetBytes`.
bool runNewPictureDialog(QWidget *owner, NewPictureValues &values, int64_t budgetBytes);
// `fontDialog` opens the font dialog with the given owner ("Current Font...").
bool runTextRenderDialog(QWidget *owner, QString &keptText, const std::function<void(QWidget *)> &fontDialog);
bool runGotoFrameDialog(QWidget *owner, int frameCount, int &chosenFrame);
bool runCopyFramesDialog(QWidget *owner, int frameCount, CopyRange &range);
// frameDelay: the current frame's (negative: none, shown as tickDelay).
bool runFramePropertiesDialog(QWidget *owner, int frameDelay, int tickDelay, FrameTiming &timing);
// loopCount and frameDelay as GifSaveRules takes them.
bool runGifSaveDialog(QWidget *owner, int loopCount, int frameDelay, GifTiming &timing);
bool runSpriteSheetDialog(QWidget *owner, int frameCount, int &columns);
// settingsFlags changes only on OK.
bool runSettingsDialog(QWidget *owner, unsigned &settingsFlags);
// The standard font dialog, starting from fonts.dialogStart(); on OK the main
// font, its size and the starting point take the choice.
bool runFontDialog(QWidget *owner, const FontChoice &fonts);

}  // namespace vendrel
