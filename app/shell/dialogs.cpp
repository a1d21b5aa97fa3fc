/*
 * Builds modal dialogs from control templates and runs them against the rules classes. A run
 * function makes a rules object, and run() creates a TemplateDialog, lets a set-up function fill
 * and connect its controls, then executes it. Control signals carry changes into the rules, and
 * button clicks go through TemplateDialog::command() to the rules, which decide whether the dialog
 * closes. The rules object is declared outside run() because those connections refer to it.
 * Results reach the caller after a true answer, except that the settings rules write the flags
 * themselves. The font dialog uses no template.
 */
#include "shell/dialogs.h"

#include "support/dialogunits.h"
#include "support/person.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

namespace vendrel {

namespace {

// Makes the widget for one template entry, without placing it. The dialog is its parent and so
// deletes it. `group` is carried from call to call, because a radio button joins the group opened
// by an earlier one.
QWidget *makeControl(QDialog *d, const ControlDef &c, QButtonGroup *&group) {
    const QString text = QString::fromUtf8(c.text);
    switch (c.kind) {
    case ControlKind::GroupBox: {
        // The templates' group boxes draw their frame line through the middle
        // of the title, as the controls inside them expect; Qt's own draws it
        // below the title, across the controls' top row.
        auto *g = new QGroupBox(text, d);
        g->setStyleSheet(QStringLiteral(
            "QGroupBox { margin-top: 0.5em; border: 1px solid palette(mid); border-radius: 2px; }"
            "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: 6px; padding: 0 2px; }"));
        return g;
    }
    case ControlKind::Text: return new QLabel(text, d);
    case ControlKind::Spin:
    case ControlKind::ReadOnlySpin: {
        auto *s = new QSpinBox(d);
        // Read-only spin buttons can be spun but not typed into.
        if (c.kind == ControlKind::ReadOnlySpin)
            if (auto *edit = s->findChild<QLineEdit *>()) edit->setReadOnly(true);
        return s;
    }
    case ControlKind::Radio: {
        auto *r = new QRadioButton(text, d);
        // Qt makes radio buttons with the same parent exclude one another unless button groups
        // separate them. A CTL_GROUP flag therefore opens a new group, and the first radio button
        // opens one even without the flag.
        if ((c.flags & CTL_GROUP) || !group) group = new QButtonGroup(d);
        group->addButton(r);
        return r;
    }
    case ControlKind::Check: return new QCheckBox(text, d);
    case ControlKind::Entry: return new QLineEdit(d);
    case ControlKind::Button: {
        auto *b = new QPushButton(text, d);
        b->setDefault(c.flags & CTL_DEFAULT);
        // Push buttons in a QDialog are auto-default by nature, and Enter would press whichever
        // had the focus. With that off, Enter goes to the button marked CTL_DEFAULT.
        b->setAutoDefault(false);
        return b;
    }
    }
    return nullptr;
}

}  // namespace

// Creates, places and registers the controls in template order. Clicks are passed to `rules`
// later, so whatever that function refers to must outlive the dialog.
TemplateDialog::TemplateDialog(QWidget *owner, const DialogTemplate &t, std::function<DialogOutcome(int)> rules)
    : CentredOnOwner<QDialog>(owner), template_(t), rules_(std::move(rules)) {
    setWindowTitle(QString::fromUtf8(t.title));
    setObjectName(QStringLiteral("dialog%1").arg(t.id));
    const DialogUnits du(fontMetrics());
    // The controls are placed at fixed positions with no layout to move them, so the dialog cannot
    // be resized.
    setFixedSize(du.size(t.cx, t.cy));
    QButtonGroup *group = nullptr;
    for (const ControlDef &c : t.controls) {
        QWidget *w = makeControl(this, c, group);
        QRect r = controlRect(c);
        // An entry field of the templates' height has no room for Qt's frame
        // and margins around a line of text: it grows about its middle.
        if (c.kind == ControlKind::Entry && w->sizeHint().height() > r.height()) {
            const int grow = w->sizeHint().height() - r.height();
            // The odd pixel goes to the bottom: growing by 5 moves the top up 2 and the bottom
            // down 3.
            r.adjust(0, -grow / 2, 0, grow - grow / 2);
        }
        w->setGeometry(r);
        // A group box is a sibling of the controls drawn inside it, not their parent. Putting it
        // at the bottom of the stack keeps it from covering those created before it.
        if (c.kind == ControlKind::GroupBox) w->lower();
        // An id of 0 marks a control that is never looked up: it gets no name and no entry in the
        // map, and a button without an id is not connected.
        if (c.id) {
            w->setObjectName(QStringLiteral("control%1").arg(c.id));
            controls_[c.id] = w;
        }
        if (auto *b = qobject_cast<QPushButton *>(w); b && c.id) {
            // The lambda outlives this loop, so it takes its own copy of the id.
            const int id = c.id;
            connect(b, &QPushButton::clicked, this, [this, id] { command(id); });
        }
    }
}

// Measures with the dialog's present font, so a font change after construction would give
// rectangles that differ from those already set.
QRect TemplateDialog::controlRect(const ControlDef &c) const {
    return DialogUnits(fontMetrics()).rect(c.x, c.y, c.cx, c.cy, template_.cy);
}

// An unknown id gives null.
QWidget *TemplateDialog::control(int id) const {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}
// These typed lookups give null both for an unknown id and for a control of another class. The
// set-up functions below use most results unchecked, so a template must keep the ids and control
// kinds they ask for.
QSpinBox *TemplateDialog::spin(int id) const { return qobject_cast<QSpinBox *>(control(id)); }
QRadioButton *TemplateDialog::radio(int id) const { return qobject_cast<QRadioButton *>(control(id)); }
QCheckBox *TemplateDialog::check(int id) const { return qobject_cast<QCheckBox *>(control(id)); }
QLineEdit *TemplateDialog::entry(int id) const { return qobject_cast<QLineEdit *>(control(id)); }
QPushButton *TemplateDialog::button(int id) const { return qobject_cast<QPushButton *>(control(id)); }

void TemplateDialog::command(int id) {
    // Calling an empty std::function would throw, so a dialog without rules stays open on its
    // buttons. For the other outcomes done() ends exec() with the matching result.
    switch (rules_ ? rules_(id) : DialogOutcome::Stay) {
    case DialogOutcome::Accept: done(QDialog::Accepted); break;
    case DialogOutcome::Cancel: done(QDialog::Rejected); break;
    case DialogOutcome::Stay: break;
    }
}

namespace {

// A spin button shows and edits a SpinValue; the value read on OK is the
// one the rules hold.
void bindSpin(QSpinBox *s, SpinValue &v) {
    // The range has to come before the value: a new QSpinBox runs from 0 to 99 and would cut a
    // value of 150 to 99. Connecting last means the initial value is not sent back to the rules.
    s->setRange(v.lower(), v.upper());
    s->setValue(v.value());
    QObject::connect(s, &QSpinBox::valueChanged, s, [&v](int value) { v.set(value); });
}

// Typed text that was not yet taken by the spin button counts on OK.
void takeTypedValue(QSpinBox *s) { s->interpretText(); }

// The dialog exists only inside the callback, with the parent handed to it there, so pointers to
// its controls must not be used after run() returns. An answer can also come without the callback
// running; then setUp is never called and the rules keep their initial values.
bool run(QWidget *owner, const DialogTemplate &t, const std::function<DialogOutcome(int)> &rules,
         const std::function<void(TemplateDialog &)> &setUp) {
    return person().runDialog(owner, QString::fromUtf8(t.title), [&](QWidget *o) {
        TemplateDialog d(o, t, rules);
        setUp(d);
        return d.exec() == QDialog::Accepted;
    });
}

}  // namespace

// Unlike the dialogs that use bindSpin(), this one lets the spin boxes hold sides outside the
// limits, so that the rules can explain the refusal. `values` changes only on a true answer.
bool runNewPictureDialog(QWidget *owner, NewPictureValues &values, int64_t budgetBytes) {
    NewPictureRules rules(values);
    TemplateDialog *shown = nullptr;
    // The sides and depth as they stand, and the reason OK would be refused
    // for them under the fields (nothing when there is none).
    auto check = [&] {
        // `shown` is null until the set-up function has run.
        if (!shown) return;
        // Both sides are passed together, whichever one changed, since the memory needed depends
        // on their product.
        rules.setTyped(shown->spin(IDC_NEW_WIDTH)->value(), shown->spin(IDC_NEW_HEIGHT)->value());
        if (auto *why = qobject_cast<QLabel *>(shown->control(IDC_NEW_REFUSAL))) why->setText(rules.refusal(budgetBytes));
    };
    const bool ok = run(
        owner, newPictureTemplate(),
        [&](int id) {
            // The order matters: interpretText() first turns pending text into a value, check()
            // then hands the sides to the rules, and only after that does command() judge them.
            // Otherwise OK could be decided on the previous numbers.
            if (shown && (id == IDC_OK || id == DID_OK)) {
                takeTypedValue(shown->spin(IDC_NEW_WIDTH));
                takeTypedValue(shown->spin(IDC_NEW_HEIGHT));
                check();
            }
            return rules.command(id, budgetBytes);
        },
        [&](TemplateDialog &d) {
            shown = &d;
            QLineEdit *name = d.entry(IDC_NEW_FILENAME);
            name->setMaxLength(NewPictureValues::kNameLimit);
            name->setText(rules.fileName());
            QObject::connect(name, &QLineEdit::textChanged, name, [&](const QString &s) { rules.setFileName(s); });
            // Checked before the signals are connected, which loses nothing because the rules
            // start at 24 bits too.
            d.radio(IDC_NEW_24BIT)->setChecked(true);
            const std::pair<int, int> depths[] = {{IDC_NEW_4BIT, 4}, {IDC_NEW_8BIT, 8}, {IDC_NEW_24BIT, 24}};
            for (auto [id, depth] : depths)
                QObject::connect(d.radio(id), &QRadioButton::toggled, &d, [&, depth = depth](bool on) {
                    // A change of depth signals twice, from the button switched off and from the
                    // one switched on. Only the latter sets the depth, and its check() then judges
                    // the new one. The lambda copies `depth`, since the loop variable is gone by
                    // the time it runs.
                    if (on) rules.depth = depth;
                    check();
                });
            auto *limits = qobject_cast<QLabel *>(d.control(IDC_NEW_LIMITS));
            limits->setWordWrap(true);
            limits->setText(NewPictureRules::limitsText());
            auto *why = qobject_cast<QLabel *>(d.control(IDC_NEW_REFUSAL));
            why->setWordWrap(true);
            why->setStyleSheet(QStringLiteral("color: #b00000"));
            for (int id : {IDC_NEW_WIDTH, IDC_NEW_HEIGHT}) {
                QSpinBox *s = d.spin(id);
                // Any side can be typed; the limits are the rules' to explain.
                s->setRange(0, NewPictureRules::kTypeLimit);
                // Set before valueChanged is connected, so check() does not run while one field is
                // still unfilled.
                s->setValue(id == IDC_NEW_WIDTH ? rules.width.value() : rules.height.value());
                s->setToolTip(NewPictureRules::limitsText());
                QObject::connect(s, &QSpinBox::valueChanged, &d, check);
            }
            // Shows a refusal from the start when the remembered size no longer fits the memory
            // budget.
            check();
        });
    // After OK in the dialog there was no refusal, so the clamped sides stored here equal the
    // typed ones.
    if (ok) rules.store(values);
    return ok;
}

// The kept text is replaced only on OK; until then the edits live in the rules.
bool runTextRenderDialog(QWidget *owner, QString &keptText, const std::function<void(QWidget *)> &fontDialog) {
    TextRenderRules rules(keptText);
    TemplateDialog *shown = nullptr;
    const bool ok = run(
        owner, textRenderTemplate(),
        [&](int id) {
            // The font dialog runs on top of this one, with it as parent. The rules then answer
            // Stay, so the text dialog is still open afterwards.
            if (id == IDC_TEXT_FONT && fontDialog) fontDialog(shown);
            return rules.command(id);
        },
        [&](TemplateDialog &d) {
            shown = &d;
            QLineEdit *e = d.entry(IDC_TEXT_ENTRY);
            e->setMaxLength(TextRenderRules::kTextLimit);
            e->setText(rules.text());
            // Selects the whole kept text, so that typing replaces it.
            e->setSelection(rules.selectionStart(), rules.selectionEnd());
            QObject::connect(e, &QLineEdit::textChanged, e, [&](const QString &s) { rules.setText(s); });
        });
    if (ok) rules.store(keptText);
    return ok;
}

// Frames count from 1 here. The rules treat the field as spun and not typed, so no pending text is
// fetched on OK. `chosenFrame` is left alone on Cancel.
bool runGotoFrameDialog(QWidget *owner, int frameCount, int &chosenFrame) {
    GotoFrameRules rules(frameCount);
    const bool ok = run(
        owner, gotoFrameTemplate(), [&](int id) { return rules.command(id); },
        [&](TemplateDialog &d) { bindSpin(d.spin(IDC_GOTO_FRAME), rules.frame); });
    if (ok) chosenFrame = rules.frame.value();
    return ok;
}

// The delay box opens with the frame's own delay, or with `tickDelay` when that is negative.
// `timing` is written only on OK.
bool runFramePropertiesDialog(QWidget *owner, int frameDelay, int tickDelay, FrameTiming &timing) {
    FramePropertiesRules rules(frameDelay, tickDelay);
    TemplateDialog *shown = nullptr;
    const bool ok = run(
        owner, framePropertiesTemplate(),
        [&](int id) {
            if (shown && (id == IDC_OK || id == DID_OK)) takeTypedValue(shown->spin(IDC_FRAME_DELAY));
            return rules.command(id);
        },
        [&](TemplateDialog &d) {
            shown = &d;
            bindSpin(d.spin(IDC_FRAME_DELAY), rules.delay);
            // Matches the rules' initial allFrames of false.
            d.radio(IDC_FRAME_THIS)->setChecked(true);
            // One connection serves the pair: this button also signals when the other choice
            // switches it off, which sets allFrames back to false.
            QObject::connect(d.radio(IDC_FRAME_ALL), &QRadioButton::toggled, &d,
                             [&rules](bool on) { rules.allFrames = on; });
        });
    if (ok) timing = rules.timing();
    return ok;
}

bool runGifSaveDialog(QWidget *owner, int loopCount, int frameDelay, GifTiming &timing) {
    GifSaveRules rules(loopCount, frameDelay);
    TemplateDialog *shown = nullptr;
    const bool ok = run(
        owner, gifSaveTemplate(),
        [&](int id) {
            // Both number fields may hold pending text, even where the chosen options leave their
            // values unused, so both are taken before the rules answer.
            if (shown && (id == IDC_OK || id == DID_OK)) {
                takeTypedValue(shown->spin(IDC_GIF_COUNT));
                takeTypedValue(shown->spin(IDC_GIF_DELAY));
            }
            return rules.command(id);
        },
        [&](TemplateDialog &d) {
            shown = &d;
            bindSpin(d.spin(IDC_GIF_COUNT), rules.times);
            bindSpin(d.spin(IDC_GIF_DELAY), rules.delay);
            const std::pair<int, GifSaveRules::Repeat> repeats[] = {
                {IDC_GIF_FOREVER, GifSaveRules::Forever}, {IDC_GIF_TIMES, GifSaveRules::Times}, {IDC_GIF_ONCE, GifSaveRules::Once}};
            for (auto [id, repeat] : repeats) {
                // The picture's loop count has already been turned into a choice: 3 checks Times
                // with a count of 3, -1 checks Once and 0 checks Forever.
                d.radio(id)->setChecked(rules.repeat == repeat);
                // The button being switched off signals as well and is ignored, so the last choice
                // made stands.
                QObject::connect(d.radio(id), &QRadioButton::toggled, &d, [&rules, repeat = repeat](bool on) {
                    if (on) rules.repeat = repeat;
                });
            }
            d.check(IDC_GIF_SAME_DELAY)->setChecked(rules.sameDelay);
            QObject::connect(d.check(IDC_GIF_SAME_DELAY), &QCheckBox::toggled, &d, [&rules](bool on) { rules.sameDelay = on; });
        });
    // While the same-delay box is clear, timing() gives -1 for the delay whatever number the field
    // shows.
    if (ok) timing = rules.timing();
    return ok;
}

// Twelve frames open with 12 columns, a single row, and the field accepts 1 to 12. `columns` is
// not read for a starting value, only written on OK.
bool runSpriteSheetDialog(QWidget *owner, int frameCount, int &columns) {
    SpriteSheetRules rules(frameCount);
    TemplateDialog *shown = nullptr;
    const bool ok = run(
        owner, spriteSheetTemplate(),
        [&](int id) {
            if (shown && (id == IDC_OK || id == DID_OK)) takeTypedValue(shown->spin(IDC_SHEET_COLUMNS));
            return rules.command(id);
        },
        [&](TemplateDialog &d) {
            shown = &d;
            bindSpin(d.spin(IDC_SHEET_COLUMNS), rules.columns);
        });
    if (ok) columns = rules.columns.value();
    return ok;
}

// A range such as 6 thru 5 keeps the dialog open on OK, while 5 thru 5 is accepted. `range` keeps
// its old contents whenever false is returned.
bool runCopyFramesDialog(QWidget *owner, int frameCount, CopyRange &range) {
    CopyFramesRules rules(frameCount);
    const bool ok = run(
        owner, copyFramesTemplate(), [&](int id) { return rules.command(id); },
        [&](TemplateDialog &d) {
            bindSpin(d.spin(IDC_COPY_FROM), rules.from);
            bindSpin(d.spin(IDC_COPY_THRU), rules.thru);
            bindSpin(d.spin(IDC_COPY_TO), rules.to);
        });
    // An answer that did not go through the dialog still obeys its rule.
    if (ok && rules.command(IDC_OK) != DialogOutcome::Accept) return false;
    if (ok) range = rules.range();
    return ok;
}

// After a button has closed the dialog, the rules see the same command a second time at the end.
// That is harmless: OK rebuilds the same flags from unchanged controls, and Cancel puts back the
// same copy.
bool runSettingsDialog(QWidget *owner, unsigned &settingsFlags) {
    SettingsRules rules(settingsFlags);
    const bool ok = run(
        owner, settingsTemplate(), [&](int id) { return rules.command(id); },
        [&](TemplateDialog &d) {
            // The controls are set before they are connected, so filling them in does not write
            // back to the rules.
            d.check(IDC_SET_CONTINUOUS)->setChecked(rules.continuous);
            d.check(IDC_SET_COPY_LAST)->setChecked(rules.copyLastFrame);
            d.radio(rules.frameOnly ? IDC_SET_FRAME_ONLY : IDC_SET_FRAME_BITMAP)->setChecked(true);
            d.radio(rules.copyOver ? IDC_SET_COPY_OVER : IDC_SET_LOGICAL_OR)->setChecked(true);
            d.radio(IDC_SET_LOGICAL_OR)->setEnabled(SettingsRules::logicalOrEnabled());
            QObject::connect(d.check(IDC_SET_CONTINUOUS), &QCheckBox::toggled, &d,
                             [&](bool on) { rules.continuous = on; });
            QObject::connect(d.check(IDC_SET_COPY_LAST), &QCheckBox::toggled, &d,
                             [&](bool on) { rules.copyLastFrame = on; });
            // Both choices of the pair arrive through this one button, as on or off.
            QObject::connect(d.radio(IDC_SET_FRAME_ONLY), &QRadioButton::toggled, &d, [&](bool on) {
                if (on) rules.chooseFrameOnly(); else rules.chooseFrameAndBitmap();
            });
            // Switching off needs no action, because the other button of the pair is disabled and
            // cannot be chosen.
            QObject::connect(d.radio(IDC_SET_COPY_OVER), &QRadioButton::toggled, &d, [&](bool on) {
                if (on) rules.chooseCopyOver();
            });
        });
    // The flags follow the answer even when it did not go through the dialog.
    rules.command(ok ? IDC_OK : IDC_CANCEL);
    return ok;
}

// No result means the dialog was cancelled, and the font records stay as they were. Otherwise
// chosen() updates the caller's records through the references in `fonts`, which its const does
// not prevent.
bool runFontDialog(QWidget *owner, const FontChoice &fonts) {
    const std::optional<QFont> f = person().fontDialog(owner, fonts.dialogStart(), kFontPointSizes);
    if (!f) return false;
    fonts.chosen(*f);
    return true;
}

}  // namespace vendrel
