// The program's dialogs: their rules driven directly, and their widgets run
// through the person with scripted answers acting on the shown dialog.
#include "support/app_support.h"
#include "support/dialog_answers.h"

#include "shell/dialog_rules.h"
#include "shell/dialogs.h"
#include "support/dialogunits.h"
#include "support/fontdialog.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QListWidget>
#include <QTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTest>

#include <optional>

using namespace vendrel;

namespace {

// ---- rules -----------------------------------------------------------------

TEST(NewPictureRules, StartsAtTheLastSizeButAlways24BitAndTheDefaultName) {
    // Depth and name differ from the defaults here, so the checks below can tell that 8 and
    // old.gif were dropped while 500 x 130 was carried over.
    NewPictureValues last;
    last.width = 500;
    last.height = 130;
    last.depth = 8;
    last.fileName = QStringLiteral("old.gif");
    const NewPictureRules r(last);
    EXPECT_EQ(r.width.value(), 500);
    EXPECT_EQ(r.height.value(), 130);
    EXPECT_EQ(r.depth, 24);
    EXPECT_EQ(r.fileName(), QStringLiteral("picture.bmp"));
}

TEST(NewPictureRules, SidesFrom1To16384AndBitmapsWithinTheBudgetAreTaken) {
    // 1024 MB, above the 768 MB that the largest picture needs at 24 bits, so in this table
    // nothing but a side out of range can cause a refusal. The cast comes before the shift to keep
    // the arithmetic in 64 bits.
    constexpr int64_t kBudget = int64_t(1) << 30;
    struct Case {
        int width, height, depth;
        bool taken;
        const char *why;  // a part of the refusal
    };
    const Case cases[] = {
        {1, 1, 24, true, ""},
        {32, 32, 4, true, ""},
        {1920, 1080, 24, true, ""},
        {16384, 16384, 24, true, ""},  // 768 MB
        {0, 10, 24, false, "A width of 0 is refused: each side is 1 to 16384 pixels"},
        {10, 16385, 8, false, "A height of 16385 is refused"},
        {99999, 1, 4, false, "A width of 99999"},
    };
    for (const Case &c : cases) {
        NewPictureRules r{NewPictureValues{}};
        r.depth = c.depth;
        // setTyped keeps a number outside the limits as it was entered; the refusal quotes it
        // back, which a clamped value would make impossible.
        r.setTyped(c.width, c.height);
        const QString why = r.refusal(kBudget);
        EXPECT_EQ(why.isEmpty(), c.taken) << c.width << " x " << c.height << ": " << why.toStdString();
        EXPECT_TRUE(why.contains(QString::fromUtf8(c.why))) << why.toStdString();
        // OK rests on the same refusal as the message: with a reason to refuse, the dialog stays
        // open. Cancel goes through whatever the sides are.
        EXPECT_EQ(r.command(IDC_OK, kBudget), c.taken ? DialogOutcome::Accept : DialogOutcome::Stay);
        EXPECT_EQ(r.command(IDC_CANCEL, kBudget), DialogOutcome::Cancel);
    }
    // Past the memory budget: refused at 24 bits, taken at 8.
    NewPictureRules r{NewPictureValues{}};
    // 16384 x 16384 is 268435456 pixels. Three bytes each make 768 MB, past the 512 MB budget; one
    // byte each makes 256 MB, which fits. Both sides are within their limits, so the refusal comes
    // from the memory alone.
    r.setTyped(16384, 16384);
    EXPECT_EQ(r.refusal(512 << 20), QStringLiteral("16384 x 16384 at 24 bits needs 768 MB, more than the 512 MB there is "
                                                   "memory for"));
    r.depth = 8;
    EXPECT_EQ(r.refusal(512 << 20), QString());
    EXPECT_EQ(NewPictureRules::limitsText(), QStringLiteral("Each side 1 to 16384 pixels"));
}

TEST(NewPictureRules, NameIsCutAt48AndStoredWithTheChoice) {
    NewPictureRules r{NewPictureValues{}};
    // A name over the limit is cut, not refused: 60 characters go in and the first 48 remain.
    r.setFileName(QString(60, QLatin1Char('n')));
    EXPECT_EQ(r.fileName().size(), 48);
    r.setFileName(QStringLiteral("x.tga"));
    r.width.set(640);
    r.height.set(480);
    r.depth = 4;
    NewPictureValues v;
    // store writes all four values, depth and name included, although the next opening takes up
    // just the two sides.
    r.store(v);
    EXPECT_EQ(v.width, 640);
    EXPECT_EQ(v.height, 480);
    EXPECT_EQ(v.depth, 4);
    EXPECT_EQ(v.fileName, QStringLiteral("x.tga"));
}

// One row is one identifier sent to every kind of rules below. The second outcome is kept apart
// because Go To Frame answers DID_OK differently from the others.
struct CommandCase {
    int id;
    DialogOutcome usual, gotoFrame;
};
// Both OK identifiers and both Cancel identifiers have to be handled. The last two rows belong to
// controls inside a dialog, and using those must not close it.
const CommandCase kCommands[] = {
    {DID_OK, DialogOutcome::Accept, DialogOutcome::Stay},
    {IDC_OK, DialogOutcome::Accept, DialogOutcome::Accept},
    {DID_CANCEL, DialogOutcome::Cancel, DialogOutcome::Cancel},
    {IDC_CANCEL, DialogOutcome::Cancel, DialogOutcome::Cancel},
    {IDC_NEW_FILENAME, DialogOutcome::Stay, DialogOutcome::Stay},
    {IDC_TEXT_FONT, DialogOutcome::Stay, DialogOutcome::Stay},
};

TEST(DialogRules, OkAndCancelIdentifiers) {
    for (const CommandCase &c : kCommands) {
        // SettingsRules writes to this variable on OK, so each row starts from a fresh 0. The
        // other rules are built in a state that OK accepts: CopyFramesRules(4), for instance,
        // opens with Thru 2 above From 1.
        unsigned flags = 0;
        EXPECT_EQ(NewPictureRules(NewPictureValues{}).command(c.id, int64_t(1) << 30), c.usual) << c.id;
        EXPECT_EQ(TextRenderRules(QString()).command(c.id), c.usual) << c.id;
        EXPECT_EQ(CopyFramesRules(4).command(c.id), c.usual) << c.id;
        EXPECT_EQ(SettingsRules(flags).command(c.id), c.usual) << c.id;
        // Go To Frame ignores identifier 1.
        EXPECT_EQ(GotoFrameRules(5).command(c.id), c.gotoFrame) << c.id;
    }
}

TEST(GotoFrameRules, LimitsAndStartingFrame) {
    struct Case {
        // The start is half the number of frames, rounded down, but at least 1: 5 gives 2, 9 gives
        // 4, and a single frame gives 1 instead of 0.
        int frames, start;
    } cases[] = {{5, 2}, {2, 1}, {9, 4}, {1, 1}};
    for (const Case &c : cases) {
        GotoFrameRules r(c.frames);
        EXPECT_EQ(r.frame.lower(), 1) << c.frames;
        EXPECT_EQ(r.frame.upper(), c.frames) << c.frames;
        EXPECT_EQ(r.frame.value(), c.start) << c.frames;
        // One past the last frame is clamped to the last, so the value stays a frame that exists.
        r.frame.set(c.frames + 1);
        EXPECT_EQ(r.frame.value(), c.frames);
    }
}

TEST(CopyFramesRules, FourFramesOpenAtOneThruTwoToThree) {
    CopyFramesRules r(4);
    EXPECT_EQ(r.from.value(), 1);
    EXPECT_EQ(r.thru.value(), 2);
    EXPECT_EQ(r.to.value(), 3);
    EXPECT_EQ(r.from.upper(), 4);
    EXPECT_EQ(r.thru.upper(), 4);
    // The target may be one past the last frame, 5 with four frames, while From and Thru have to
    // name frames that exist and stop at 4. Setting 99 below is clamped to that 5.
    EXPECT_EQ(r.to.upper(), 5);
    EXPECT_EQ(r.to.lower(), 1);
    r.to.set(99);
    EXPECT_EQ(r.to.value(), 5);
    const CopyRange range = r.range();
    EXPECT_EQ(range.from, 1);
    EXPECT_EQ(range.thru, 2);
    EXPECT_EQ(range.to, 5);
}

TEST(CopyFramesRules, ThruBelowFromKeepsTheDialogOpen) {
    CopyFramesRules r(4);
    // The two ends are not adjusted to each other: From 3 with Thru 2 can be entered, and it is OK
    // that holds it back, under either identifier. Equal ends are a valid range of one frame, so
    // Thru 3 is accepted.
    r.from.set(3);
    r.thru.set(2);
    EXPECT_EQ(r.command(IDC_OK), DialogOutcome::Stay);
    EXPECT_EQ(r.command(DID_OK), DialogOutcome::Stay);
    EXPECT_EQ(r.command(IDC_CANCEL), DialogOutcome::Cancel);
    r.thru.set(3);
    EXPECT_EQ(r.command(IDC_OK), DialogOutcome::Accept);
}

TEST(SettingsRules, ControlsFromFlagsAndFlagsFromControls) {
    struct Case {
        // Going by the rows, 0x01 and 0x20 come back as they went in. Of 0x02 and 0x04 exactly one
        // is set after OK, 0x04 when neither was given. 0x08 is set in each result and 0x10 in
        // none.
        unsigned in;
        bool continuous, copyLast, frameOnly, copyOver;
        // For example 0x04 | 0x10 comes back as 0x0c: 0x04 stays, 0x10 is dropped and 0x08 takes
        // its place.
        unsigned afterOk;
    } cases[] = {
        // The first opening: "Frame and bitmap", and "Copy over", the only
        // paste mode there is ("Logical OR" cannot be chosen).
        {0x00, false, false, false, true, 0x0c},
        {0x01 | 0x02 | 0x08 | 0x20, true, true, true, true, 0x2b},
        {0x04 | 0x10, false, false, false, true, 0x0c},
        {0x02 | 0x10, false, false, true, true, 0x0a},
        {0x21 | 0x04 | 0x08, true, true, false, true, 0x2d},
    };
    for (const Case &c : cases) {
        unsigned flags = c.in;
        // The rules refer to the caller's variable instead of copying a result out later. They
        // read it here and write it on OK, which is why it is compared both before and after the
        // command.
        SettingsRules r(flags);
        EXPECT_EQ(r.continuous, c.continuous) << c.in;
        EXPECT_EQ(r.copyLastFrame, c.copyLast) << c.in;
        EXPECT_EQ(r.frameOnly, c.frameOnly) << c.in;
        EXPECT_EQ(r.copyOver, c.copyOver) << c.in;
        EXPECT_EQ(flags, c.in) << "nothing changes before OK";
        EXPECT_EQ(r.command(IDC_OK), DialogOutcome::Accept);
        EXPECT_EQ(flags, c.afterOk) << c.in;
    }
}

TEST(SettingsRules, CancelRestoresTheFlagsOfTheOpening) {
    unsigned flags = 0x09;
    SettingsRules r(flags);
    r.continuous = false;
    r.chooseFrameOnly();
    flags = 0x3f;  // whatever happened meanwhile
    // Cancel is not a mere absence of writing. It puts back the value read at construction, 0x09,
    // over both the edits made in the rules and the 0x3f that the variable was given in the
    // meantime.
    EXPECT_EQ(r.command(IDC_CANCEL), DialogOutcome::Cancel);
    EXPECT_EQ(flags, 0x09u);
}

TEST(SettingsRules, LogicalOrCannotBeChosen) {
    unsigned flags = SET_COPY_OVER | SET_FRAME_ONLY;
    SettingsRules r(flags);
    // The request is ignored: Copy over stays chosen, and OK writes its bit and not the other. The
    // last check masks out the two paste mode bits so that the frame bit does not matter.
    r.chooseLogicalOr();
    EXPECT_TRUE(r.copyOver);
    EXPECT_FALSE(SettingsRules::logicalOrEnabled());
    r.command(IDC_OK);
    EXPECT_EQ(flags & (SET_COPY_OVER | SET_LOGICAL_OR), unsigned(SET_COPY_OVER));
}

TEST(TextRenderRules, KeepsTheTextSelectedWholeAndCutAt256) {
    TextRenderRules r(QStringLiteral("Hello"));
    EXPECT_EQ(r.text(), QStringLiteral("Hello"));
    // The selection runs from 0 to the length of the text, 5 for "Hello", so that typing replaces
    // the old text at once.
    EXPECT_EQ(r.selectionStart(), 0);
    EXPECT_EQ(r.selectionEnd(), 5);
    r.setText(QString(300, QLatin1Char('t')));
    EXPECT_EQ(r.text().size(), 256);
    QString kept;
    // The cut is made when the text is set, so what is stored has the same 256 characters and not
    // the 300 handed in.
    r.store(kept);
    EXPECT_EQ(kept.size(), 256);
}

TEST(FontChoice, DialogStartsAtTheMainSizeAndOkSetsAllThree) {
    // Two different families and a separate size show where the opening font comes from: its
    // family from the start font, its size from the number 17, and nothing from the main font.
    QFont main(QStringLiteral("DejaVu Sans")), start(QStringLiteral("DejaVu Sans Mono"));
    int size = 17;
    const FontChoice fonts{main, size, start};
    EXPECT_EQ(fonts.dialogStart().pointSize(), 17);
    EXPECT_EQ(fonts.dialogStart().family(), start.family());

    QFont chosen(QStringLiteral("DejaVu Serif"));
    chosen.setPointSize(24);
    // FontChoice holds references to the three variables, so this const object still changes them.
    // They have to outlive it.
    fonts.chosen(chosen);
    EXPECT_EQ(main.family(), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(start.family(), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(size, 24);
    EXPECT_EQ(fonts.dialogStart().pointSize(), 24);

    // A font set in pixels reports a point size of -1 in Qt. The pixel size is then taken in its
    // place, so the stored size becomes 20 and not -1.
    QFont pixels(QStringLiteral("DejaVu Sans"));
    pixels.setPixelSize(20);
    fonts.chosen(pixels);
    EXPECT_EQ(size, 20);
}

// ---- widgets -----------------------------------------------------------------

class DialogWidgets : public ::testing::Test {
protected:
    ScriptedPerson person;
    // The person is installed by pointer for the whole program. TearDown takes it out before the
    // fixture and this member are destroyed, so no pointer to a dead object stays behind.
    void SetUp() override { setPerson(&person); }
    void TearDown() override { setPerson(nullptr); }

    // The next dialog is answered by `act`, run once the dialog is shown; a
    // dialog that `act` leaves open is a failure (and is cancelled).
    void answer(std::function<void(TemplateDialog &)> act) {
        answerNextDialog(person, std::move(act));
    }
};

TEST_F(DialogWidgets, NewPictureCarriesSizeToTheNextOpeningButNotDepthOrName) {
    NewPictureValues v;
    // The answer has to be queued before the dialog is run, because the run does not return until
    // the dialog is closed. This order holds in all the widget tests below.
    answer([](TemplateDialog &d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("New Picture"));
        EXPECT_EQ(d.spin(IDC_NEW_WIDTH)->value(), 320);
        EXPECT_EQ(d.spin(IDC_NEW_HEIGHT)->value(), 240);
        EXPECT_TRUE(d.radio(IDC_NEW_24BIT)->isChecked());
        EXPECT_EQ(d.entry(IDC_NEW_FILENAME)->text(), QStringLiteral("picture.bmp"));
        EXPECT_EQ(d.entry(IDC_NEW_FILENAME)->maxLength(), 48);
        d.spin(IDC_NEW_WIDTH)->setValue(500);
        d.spin(IDC_NEW_HEIGHT)->setValue(5000);
        d.radio(IDC_NEW_8BIT)->click();
        d.entry(IDC_NEW_FILENAME)->setText(QStringLiteral("a.gif"));
        d.button(IDC_OK)->click();
    });
    ASSERT_TRUE(runNewPictureDialog(nullptr, v, int64_t(1) << 30));
    EXPECT_EQ(v.width, 500);
    EXPECT_EQ(v.height, 5000);
    EXPECT_EQ(v.depth, 8);
    EXPECT_EQ(v.fileName, QStringLiteral("a.gif"));

    // The same values go into the second opening. They still hold depth 8 and a.gif from the
    // first, yet the dialog shows 24 bits and the default name; just the two sides are taken over.
    answer([](TemplateDialog &d) {
        EXPECT_EQ(d.spin(IDC_NEW_WIDTH)->value(), 500);
        EXPECT_EQ(d.spin(IDC_NEW_HEIGHT)->value(), 5000);
        EXPECT_TRUE(d.radio(IDC_NEW_24BIT)->isChecked());
        EXPECT_FALSE(d.radio(IDC_NEW_8BIT)->isChecked());
        EXPECT_EQ(d.entry(IDC_NEW_FILENAME)->text(), QStringLiteral("picture.bmp"));
        d.spin(IDC_NEW_WIDTH)->setValue(200);
        d.button(IDC_CANCEL)->click();
    });
    // After Cancel the width is still 500: the 200 entered in the dialog does not reach the
    // caller's values.
    EXPECT_FALSE(runNewPictureDialog(nullptr, v, int64_t(1) << 30));
    EXPECT_EQ(v.width, 500);
    EXPECT_EQ(v.depth, 8);
    EXPECT_EQ(v.fileName, QStringLiteral("a.gif"));
}

TEST_F(DialogWidgets, NewPictureShowsItsLimitsAndSaysWhyOkIsRefused) {
    NewPictureValues v;
    v.width = 128;
    answer([](TemplateDialog &d) {
        auto *limits = qobject_cast<QLabel *>(d.control(IDC_NEW_LIMITS));
        auto *why = qobject_cast<QLabel *>(d.control(IDC_NEW_REFUSAL));
        // A failed ASSERT returns from this lambda and not from the test. The dialog would then be
        // left open, which the answering helper reports as a failure and cancels.
        ASSERT_TRUE(limits && why);
        EXPECT_EQ(limits->text(), QStringLiteral("Each side 1 to 16384 pixels"));
        EXPECT_TRUE(why->text().isEmpty());
        // Typed past the limit: the value stays as typed and OK says why.
        QSpinBox *w = d.spin(IDC_NEW_WIDTH);
        // The keys go to the line edit inside the spin box to take the path of a user's typing.
        // Selecting everything first makes 20000 replace the 128 there instead of being added to
        // its digits.
        QLineEdit *typed = w->findChild<QLineEdit *>();
        typed->selectAll();
        QTest::keyClicks(typed, QStringLiteral("20000"));
        d.button(IDC_OK)->click();
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(w->value(), 20000);
        EXPECT_EQ(why->text(), QStringLiteral("A width of 20000 is refused: each side is 1 to 16384 pixels"));
        // A 32 x 32 icon is taken.
        w->setValue(32);
        d.spin(IDC_NEW_HEIGHT)->setValue(32);
        // The refusal goes away as soon as the sides are corrected, without OK being pressed
        // again.
        EXPECT_TRUE(why->text().isEmpty());
        d.button(IDC_OK)->click();
    });
    ASSERT_TRUE(runNewPictureDialog(nullptr, v, int64_t(1) << 30));
    EXPECT_EQ(v.width, 32);
    EXPECT_EQ(v.height, 32);
    ASSERT_EQ(person.calls.size(), 1u);
    EXPECT_EQ(person.calls[0].name, QStringLiteral("New Picture"));
}

TEST_F(DialogWidgets, LayoutFollowsTheTemplateFromTheBottomLeft) {
    answer([](TemplateDialog &d) {
        // The template's sizes are in units derived from the dialog's font, so the expected pixels
        // are computed from the same metrics and hold for whatever font the platform has.
        const DialogUnits du(d.fontMetrics());
        EXPECT_EQ(d.size(), du.size(228, 121));
        // "Width" stands above "Height", OK above Cancel: y counts upwards.
        EXPECT_LT(d.spin(IDC_NEW_WIDTH)->y(), d.spin(IDC_NEW_HEIGHT)->y());
        EXPECT_LT(d.button(IDC_OK)->y(), d.button(IDC_CANCEL)->y());
        // The template measures y from the bottom, so the height of the dialog is needed to turn
        // it round: the top of this button is 121 - 7 - 14 = 100 units below the top of the
        // dialog.
        EXPECT_EQ(d.button(IDC_CANCEL)->geometry(), du.rect(180, 7, 40, 14, 121));
        // Direct children alone have their geometry in dialog coordinates. The line edit inside a
        // spin box, for one, is placed relative to the spin box and cannot be compared with the
        // dialog's rectangle.
        for (QWidget *w : d.findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            EXPECT_TRUE(d.rect().contains(w->geometry())) << w->objectName().toStdString();
        EXPECT_TRUE(d.button(IDC_OK)->isDefault());
        EXPECT_FALSE(d.button(IDC_CANCEL)->isDefault());
        d.button(IDC_CANCEL)->click();
    });
    NewPictureValues v;
    runNewPictureDialog(nullptr, v, int64_t(1) << 30);
}

// Qt's entry field draws a frame and margins around its line of text; one of
// the templates' height would cut the bottom of the letters off.
TEST(DialogLayout, EntryFieldsShowAWholeLineAndStayInTheDialog) {
    for (const DialogTemplate *t : {&newPictureTemplate(), &textRenderTemplate(), &gotoFrameTemplate(),
                                    &copyFramesTemplate(), &settingsTemplate()}) {
        // The dialog is built but not shown, so its controls must have their places by the end of
        // the constructor.
        TemplateDialog d(nullptr, *t, nullptr);
        for (const ControlDef &c : t->controls) {
            if (c.kind != ControlKind::Entry) continue;
            QWidget *w = d.control(c.id);
            ASSERT_NE(w, nullptr) << t->title;
            // The size hint counts the frame and margins as well as the line of text, so the field
            // may have to be taller than its template says. The next check makes sure that growing
            // has not pushed it out of the dialog.
            EXPECT_GE(w->height(), w->sizeHint().height()) << t->title << " " << c.id;
            EXPECT_TRUE(d.rect().contains(w->geometry())) << t->title << " " << c.id;
        }
    }
}

// The room a control leaves beside its text on one line, in pels: negative
// when the text is cut at the control's edge.
std::optional<int> roomBesideText(const QWidget *w) {
    if (const auto *l = qobject_cast<const QLabel *>(w)) return l->width() - l->sizeHint().width();
    const auto *b = qobject_cast<const QAbstractButton *>(w);
    // No value means that the widget is neither a label nor a button. The caller uses this to pass
    // over other widgets, so it must stay distinct from a room of 0.
    if (!b) return std::nullopt;
    const int text = b->fontMetrics().horizontalAdvance(b->text());
    // A push button has the style's margin on both sides of its text, hence twice the margin is
    // taken off its width.
    if (qobject_cast<const QPushButton *>(w))
        return b->width() - 2 * b->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b) - text;
    // Radio buttons and check boxes give part of their width to the indicator. The style is asked
    // for the rectangle left for the contents, and that depends on which of the two kinds it is.
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    const QStyle::SubElement contents =
        qobject_cast<const QRadioButton *>(w) ? QStyle::SE_RadioButtonContents : QStyle::SE_CheckBoxContents;
    return b->style()->subElementRect(contents, &opt, b).width() - text;
}

// Every text of every dialog (labels, radio buttons, check boxes, buttons) is
// shown whole: none is cut at its control's edge.
TEST(DialogLayout, EveryTextIsShownWhole) {
    // Counted so that the test cannot pass by finding hardly any texts to measure.
    int texts = 0;
    for (const DialogTemplate *t : {&newPictureTemplate(), &textRenderTemplate(), &gotoFrameTemplate(),
                                    &copyFramesTemplate(), &settingsTemplate(), &framePropertiesTemplate(),
                                    &gifSaveTemplate(), &spriteSheetTemplate()}) {
        TemplateDialog d(nullptr, *t, nullptr);
        for (const ControlDef &c : t->controls) {
            if (c.kind == ControlKind::GroupBox || !*c.text) continue;
            const QWidget *w = nullptr;
            // The widget is found by its rectangle and not by its identifier, so a text whose
            // identifier is 0 is measured too. The second condition asks whether there is a
            // measurement at all: a text that fits exactly, with a room of 0, still counts.
            for (QWidget *child : d.findChildren<QWidget *>())
                if (child->geometry() == d.controlRect(c) && roomBesideText(child)) w = child;
            ASSERT_NE(w, nullptr) << t->title << " " << c.text;
            ++texts;
            EXPECT_GE(*roomBesideText(w), 0) << t->title << ": \"" << c.text << "\"";
        }
    }
    EXPECT_GT(texts, 20);
}

TEST_F(DialogWidgets, NewPictureShowsItsLimitsWhole) {
    answer([](TemplateDialog &d) {
        auto *limits = qobject_cast<QLabel *>(d.control(IDC_NEW_LIMITS));
        ASSERT_NE(limits, nullptr);
        EXPECT_EQ(limits->text(), NewPictureRules::limitsText());
        // A wrapping label has to fit by the height it needs at its present width. One that does
        // not wrap has to fit by its size hint in both directions, hence the extra check of the
        // width below.
        const int needed = limits->wordWrap() ? limits->heightForWidth(limits->width()) : limits->sizeHint().height();
        EXPECT_LE(needed, limits->height());
        if (!limits->wordWrap()) {
            EXPECT_LE(limits->sizeHint().width(), limits->width());
        }
        d.button(IDC_CANCEL)->click();
    });
    NewPictureValues values;
    EXPECT_FALSE(runNewPictureDialog(nullptr, values, int64_t(1) << 30));
}

// Where a group box draws its frame and its title, in dialog coordinates.
struct GroupBoxParts {
    QRect frame, label;
};
GroupBoxParts partsOf(const QGroupBox *g) {
    // The protected member reached through a pointer to it, which names it
    // as QGroupBox's own: no cast of g to a class it is not.
    struct Open : QGroupBox {
        static auto init() { return &Open::initStyleOption; }
    };
    QStyleOptionGroupBox opt;
    (g->*Open::init())(&opt);
    // The style gives both rectangles relative to the group box. The controls are placed in the
    // dialog, so the position of the box is added to make them comparable.
    const QPoint at = g->pos();
    return {g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxFrame, g).translated(at),
            g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g).translated(at)};
}

// A control that the template puts inside a group box is drawn inside its
// frame and below its title: not across the frame's line or the title.
TEST(DialogLayout, ControlsOfAGroupStayInsideItsFrameAndBelowItsTitle) {
    int enclosed = 0;
    for (const DialogTemplate *t : {&newPictureTemplate(), &settingsTemplate()}) {
        TemplateDialog d(nullptr, *t, nullptr);
        const QList<QGroupBox *> groups = d.findChildren<QGroupBox *>();
        for (const ControlDef &c : t->controls) {
            // Without an identifier the widget could not be fetched below, and a group box is the
            // enclosure here, not the thing enclosed.
            if (c.kind == ControlKind::GroupBox || !c.id) continue;
            const QRect r = d.controlRect(c);
            for (QGroupBox *g : groups) {
                // The middle of the template's rectangle decides which group a control belongs to;
                // the checks then judge where the widget really is. A control that has slipped
                // across the frame is therefore still counted and reported.
                if (g == d.control(c.id) || !g->geometry().contains(r.center())) continue;
                ++enclosed;
                const GroupBoxParts parts = partsOf(g);
                const QWidget *w = d.control(c.id);
                const std::string what = std::string(t->title) + " " + std::to_string(c.id) + " in " +
                                         g->title().toStdString();
                // The frame is shrunk by one pixel on each side so that touching its line fails
                // too. Below, bottom() is the last row of the title itself: with a title at y 10
                // and 16 high it is 25, and a control starting at 25 still passes.
                EXPECT_TRUE(parts.frame.adjusted(1, 1, -1, -1).contains(w->geometry())) << what;
                EXPECT_GE(w->y(), parts.label.bottom()) << what;
                EXPECT_TRUE(d.rect().contains(g->geometry())) << g->title().toStdString();
            }
        }
    }
    EXPECT_GT(enclosed, 0);  // the templates do group their controls
}

TEST_F(DialogWidgets, GotoFrameOnFiveAndTwoFrames) {
    struct Case {
        // One step up from the opening frame gives the chosen one: 2 to 3 with five frames, 1 to 2
        // with two.
        int frames, start, chosen;
    } cases[] = {{5, 2, 3}, {2, 1, 2}};
    for (const Case &c : cases) {
        answer([c](TemplateDialog &d) {
            QSpinBox *s = d.spin(IDC_GOTO_FRAME);
            EXPECT_EQ(s->value(), c.start);
            EXPECT_EQ(s->minimum(), 1);
            EXPECT_EQ(s->maximum(), c.frames);
            // Read-only: spun, never typed.
            EXPECT_TRUE(s->findChild<QLineEdit *>()->isReadOnly());
            s->stepUp();
            // Sent to the dialog directly, without a button. Go To Frame answers this identifier
            // with Stay, where the other dialogs would accept and close.
            d.command(DID_OK);
            EXPECT_TRUE(d.isVisible()) << "identifier 1 is ignored";
            d.button(IDC_OK)->click();
        });
        int chosen = 0;
        EXPECT_TRUE(runGotoFrameDialog(nullptr, c.frames, chosen));
        EXPECT_EQ(chosen, c.chosen);
    }
    answer([](TemplateDialog &d) { d.reject(); });
    // 7 is not a frame of five, so a write made in spite of the cancelling would show.
    int chosen = 7;
    EXPECT_FALSE(runGotoFrameDialog(nullptr, 5, chosen));
    EXPECT_EQ(chosen, 7);
}

TEST(FramePropertiesRules, TheFramesDelayOrTheTicksWithinWhatGifHolds) {
    // A frame's own delay wins over the ticks, and 0 is such a delay: it must not be mistaken for
    // none, which is -1.
    EXPECT_EQ(FramePropertiesRules(25, 3).delay.value(), 25);
    EXPECT_EQ(FramePropertiesRules(0, 3).delay.value(), 0);
    EXPECT_EQ(FramePropertiesRules(-1, 3).delay.value(), 3);  // none of its own: the tick's
    FramePropertiesRules r(10, 3);
    EXPECT_EQ(r.delay.lower(), 0);
    EXPECT_EQ(r.delay.upper(), 65535);
    // 65535 is the most that the 16-bit delay of a GIF frame can hold. 70000 is clamped to it
    // instead of wrapping round to 4464.
    r.delay.set(70000);
    EXPECT_EQ(r.timing().delay, 65535);
    EXPECT_FALSE(r.timing().allFrames);
    EXPECT_EQ(r.command(IDC_OK), DialogOutcome::Accept);
    EXPECT_EQ(r.command(IDC_CANCEL), DialogOutcome::Cancel);
    // Choosing between this frame and all frames does not close the dialog.
    EXPECT_EQ(r.command(IDC_FRAME_ALL), DialogOutcome::Stay);
}

TEST_F(DialogWidgets, FramePropertiesTakesATypedDelayForThisFrameOrAll) {
    for (bool all : {false, true}) {
        answer([all](TemplateDialog &d) {
            QSpinBox *s = d.spin(IDC_FRAME_DELAY);
            EXPECT_EQ(s->value(), 7);
            EXPECT_TRUE(d.radio(IDC_FRAME_THIS)->isChecked());
            // Typed, not yet taken by the spin button: OK takes it.
            s->findChild<QLineEdit *>()->setText(QStringLiteral("250"));
            if (all) d.radio(IDC_FRAME_ALL)->setChecked(true);
            d.button(IDC_OK)->click();
        });
        FrameTiming timing;
        EXPECT_TRUE(runFramePropertiesDialog(nullptr, 7, 3, timing));
        EXPECT_EQ(timing.delay, 250);
        EXPECT_EQ(timing.allFrames, all);
    }
    answer([](TemplateDialog &d) {
        d.spin(IDC_FRAME_DELAY)->setValue(99);
        d.button(IDC_CANCEL)->click();
    });
    // Preset to 5 so that the cancelled run can be seen to leave it alone: neither the 99 entered
    // nor the 3 ticks get in.
    FrameTiming timing{5, false};
    EXPECT_FALSE(runFramePropertiesDialog(nullptr, -1, 3, timing));
    EXPECT_EQ(timing.delay, 5);
}

TEST(GifSaveRules, RepeatFromTheLoopCountAndBack) {
    struct Case {
        // 0 and the -2 row mean for ever, -1 means once, and a positive count means that many
        // times. Where no count applies, the number of times rests at 1, ready to be used if the
        // user picks that choice.
        int loop;
        GifSaveRules::Repeat repeat;
        int times;
    } cases[] = {{0, GifSaveRules::Forever, 1}, {-2, GifSaveRules::Forever, 1}, {-1, GifSaveRules::Once, 1},
                 {3, GifSaveRules::Times, 3}, {65535, GifSaveRules::Times, 65535}};
    for (const Case &c : cases) {
        const GifSaveRules r(c.loop, 9);
        EXPECT_EQ(r.repeat, c.repeat) << c.loop;
        EXPECT_EQ(r.times.value(), c.times) << c.loop;
        EXPECT_EQ(r.delay.value(), 9);
        EXPECT_FALSE(r.sameDelay);
        // What it gives back is what it was given (none set: for ever).
        EXPECT_EQ(r.timing().loopCount, c.loop < -1 ? 0 : c.loop) << c.loop;
        // -1 says that there is no common delay and the frames keep their own. The 9 is merely
        // what the field offers until sameDelay is set.
        EXPECT_EQ(r.timing().allFramesDelay, -1);
    }
    GifSaveRules r(0, 9);
    r.sameDelay = true;
    r.delay.set(70000);
    EXPECT_EQ(r.timing().allFramesDelay, 65535);
    r.repeat = GifSaveRules::Times;
    // The count is clamped to 1. This matters because a loop count of 0 means for ever, so a 0 let
    // through here would turn no repeats into endless ones.
    r.times.set(0);
    EXPECT_EQ(r.timing().loopCount, 1);
}

TEST_F(DialogWidgets, GifAnimationSetsTheRepeatAndOneDelayForAll) {
    answer([](TemplateDialog &d) {
        EXPECT_TRUE(d.radio(IDC_GIF_ONCE)->isChecked());
        EXPECT_EQ(d.spin(IDC_GIF_DELAY)->value(), 4);
        d.radio(IDC_GIF_TIMES)->setChecked(true);
        // The count is put in as text, without stepping the spin box, so OK has to take up what is
        // in the field.
        d.spin(IDC_GIF_COUNT)->findChild<QLineEdit *>()->setText(QStringLiteral("7"));
        d.check(IDC_GIF_SAME_DELAY)->setChecked(true);
        d.spin(IDC_GIF_DELAY)->setValue(15);
        d.button(IDC_OK)->click();
    });
    GifTiming timing;
    ASSERT_TRUE(runGifSaveDialog(nullptr, -1, 4, timing));
    EXPECT_EQ(timing.loopCount, 7);
    EXPECT_EQ(timing.allFramesDelay, 15);
    answer([](TemplateDialog &d) { d.button(IDC_CANCEL)->click(); });
    EXPECT_FALSE(runGifSaveDialog(nullptr, 0, 4, timing));
}

TEST_F(DialogWidgets, CopyFramesStaysOpenWhileThruIsBelowFrom) {
    answer([](TemplateDialog &d) {
        EXPECT_EQ(d.spin(IDC_COPY_FROM)->value(), 1);
        EXPECT_EQ(d.spin(IDC_COPY_THRU)->value(), 2);
        EXPECT_EQ(d.spin(IDC_COPY_TO)->value(), 3);
        EXPECT_EQ(d.spin(IDC_COPY_TO)->maximum(), 5);
        EXPECT_EQ(d.spin(IDC_COPY_THRU)->maximum(), 4);
        // From 4 is now above Thru, still 2, so the OK below must leave the dialog open. Raising
        // Thru to 4 makes a range of one frame, and 5 is the place after the last.
        d.spin(IDC_COPY_FROM)->setValue(4);
        d.button(IDC_OK)->click();
        EXPECT_TRUE(d.isVisible());
        d.spin(IDC_COPY_THRU)->setValue(4);
        d.spin(IDC_COPY_TO)->setValue(5);
        d.button(IDC_OK)->click();
    });
    CopyRange range;
    ASSERT_TRUE(runCopyFramesDialog(nullptr, 4, range));
    EXPECT_EQ(range.from, 4);
    EXPECT_EQ(range.thru, 4);
    EXPECT_EQ(range.to, 5);
    // The refused OK shows no message box; the dialog simply stays open.
    EXPECT_TRUE(person.boxes.empty());
}

TEST_F(DialogWidgets, SettingsOkThenCancelAfterChanges) {
    unsigned flags = 0;
    answer([](TemplateDialog &d) {
        EXPECT_FALSE(d.check(IDC_SET_CONTINUOUS)->isChecked());
        EXPECT_FALSE(d.check(IDC_SET_COPY_LAST)->isChecked());
        EXPECT_TRUE(d.radio(IDC_SET_FRAME_BITMAP)->isChecked());
        EXPECT_TRUE(d.radio(IDC_SET_COPY_OVER)->isChecked()) << "the mode in force";
        EXPECT_FALSE(d.radio(IDC_SET_LOGICAL_OR)->isChecked());
        EXPECT_FALSE(d.radio(IDC_SET_LOGICAL_OR)->isEnabled());
        EXPECT_EQ(d.check(IDC_SET_COPY_LAST)->text(), QStringLiteral("Copy last frame with \"Add\""));
        d.check(IDC_SET_CONTINUOUS)->click();
        d.radio(IDC_SET_FRAME_ONLY)->click();
        d.radio(IDC_SET_COPY_OVER)->click();
        // click() has no effect on a disabled button in Qt, as with a real mouse, whereas
        // setChecked() would still change it.
        d.radio(IDC_SET_LOGICAL_OR)->click();  // disabled: no effect
        EXPECT_TRUE(d.radio(IDC_SET_COPY_OVER)->isChecked());
        d.button(IDC_OK)->click();
    });
    EXPECT_TRUE(runSettingsDialog(nullptr, flags));
    // The paste mode bit is set although the flags began at 0: OK writes the mode shown in the
    // dialog, not just what the user changed.
    EXPECT_EQ(flags, unsigned(SET_PASTE_CONTINUOUS | SET_FRAME_ONLY | SET_COPY_OVER));

    answer([](TemplateDialog &d) {
        d.check(IDC_SET_CONTINUOUS)->click();
        d.check(IDC_SET_COPY_LAST)->click();
        d.radio(IDC_SET_FRAME_BITMAP)->click();
        d.button(IDC_CANCEL)->click();
    });
    EXPECT_FALSE(runSettingsDialog(nullptr, flags));
    EXPECT_EQ(flags, unsigned(SET_PASTE_CONTINUOUS | SET_FRAME_ONLY | SET_COPY_OVER));

    // A third opening shows that the cancelled changes are gone from the dialog as well as from
    // the flags. Closing by reject() counts as Cancel.
    answer([](TemplateDialog &d) {
        EXPECT_TRUE(d.check(IDC_SET_CONTINUOUS)->isChecked());
        EXPECT_FALSE(d.check(IDC_SET_COPY_LAST)->isChecked());
        EXPECT_TRUE(d.radio(IDC_SET_FRAME_ONLY)->isChecked());
        EXPECT_TRUE(d.radio(IDC_SET_COPY_OVER)->isChecked());
        d.reject();
    });
    EXPECT_FALSE(runSettingsDialog(nullptr, flags));
}

TEST_F(DialogWidgets, TextRenderKeepsItsTextAndOpensTheFontDialogWithoutClosing) {
    QString kept;
    QWidget *fontOwner = nullptr;
    int fontCalls = 0;
    // The callback stands in for the font dialog and notes its owner. That has to be the text
    // dialog itself, which stays open beneath it.
    const auto font = [&](QWidget *owner) {
        fontOwner = owner;
        ++fontCalls;
    };
    answer([&](TemplateDialog &d) {
        EXPECT_TRUE(d.entry(IDC_TEXT_ENTRY)->text().isEmpty());
        EXPECT_EQ(d.entry(IDC_TEXT_ENTRY)->maxLength(), 256);
        d.button(IDC_TEXT_FONT)->click();
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(fontOwner, &d);
        d.entry(IDC_TEXT_ENTRY)->setText(QStringLiteral("Vendrel"));
        d.button(IDC_OK)->click();
    });
    ASSERT_TRUE(runTextRenderDialog(nullptr, kept, font));
    EXPECT_EQ(kept, QStringLiteral("Vendrel"));
    EXPECT_EQ(fontCalls, 1);

    // The text accepted before comes back selected whole, so typing replaces it. The change to
    // "other" is then dropped by Cancel.
    answer([](TemplateDialog &d) {
        QLineEdit *e = d.entry(IDC_TEXT_ENTRY);
        EXPECT_EQ(e->text(), QStringLiteral("Vendrel"));
        EXPECT_EQ(e->selectedText(), QStringLiteral("Vendrel"));
        e->setText(QStringLiteral("other"));
        d.button(IDC_CANCEL)->click();
    });
    EXPECT_FALSE(runTextRenderDialog(nullptr, kept, font));
    EXPECT_EQ(kept, QStringLiteral("Vendrel"));
}

TEST_F(DialogWidgets, FontDialogResultReachesTheMainFontOnlyOnOk) {
    QFont main(QStringLiteral("DejaVu Sans")), start = main;
    int size = 15;
    const FontChoice fonts{main, size, start};
    // An empty answer is a cancelled font dialog: the family, the size and the start font must
    // stay as they were.
    person.fontAnswers.push_back(std::nullopt);
    EXPECT_FALSE(runFontDialog(nullptr, fonts));
    EXPECT_EQ(size, 15);
    EXPECT_EQ(main, QFont(QStringLiteral("DejaVu Sans")));

    QFont chosen(QStringLiteral("DejaVu Serif"));
    chosen.setPointSize(18);
    person.fontAnswers.push_back(chosen);
    EXPECT_TRUE(runFontDialog(nullptr, fonts));
    EXPECT_EQ(main.family(), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(size, 18);
    // The start font takes the chosen font whole, so the next opening begins from it. Both runs
    // are recorded in the calls, the cancelled one included.
    EXPECT_EQ(start, chosen);
    ASSERT_EQ(person.calls.size(), 2u);
    EXPECT_EQ(person.calls[1].name, QStringLiteral("font"));
}

// The sizes the font dialog offers for the text tool, in this order.
const int kOfferedSizes[] = {8, 10, 12, 14, 18, 24, 30, 36, 42, 48, 56, 64, 72};

QStringList sizeTexts(const QComboBox *box) {
    QStringList texts;
    for (int i = 0; i < box->count(); ++i) texts << box->itemText(i);
    return texts;
}

TEST_F(DialogWidgets, TheProgramAsksTheFontDialogForItsSizes) {
    QFont main(QStringLiteral("DejaVu Sans")), start = main;
    int size = 15;
    // No font answer is queued, and the scripted person then answers as if the dialog were
    // cancelled. The call is recorded all the same, and its arguments are what this test is after.
    EXPECT_FALSE(runFontDialog(nullptr, {main, size, start}));
    ASSERT_EQ(person.calls.size(), 1u);
    EXPECT_EQ(person.calls[0].pointSizes, std::vector<int>(std::begin(kOfferedSizes), std::end(kOfferedSizes)));
    EXPECT_EQ(person.calls[0].fontStart.pointSize(), 15);
}

TEST(FontDialogWidget, ItsSizeListHoldsExactlyTheSizesItIsGivenInTheirOrder) {
    // The expected texts come from the list in this test and not from the program's own, so a
    // change to the program's list makes the test fail.
    QStringList expected;
    for (int s : kOfferedSizes) expected << QString::number(s);
    QFont start(QStringLiteral("DejaVu Sans"));
    for (int startSize : {12, 15, 72}) {  // in the list, between two, its last
        start.setPointSize(startSize);
        FontDialog d(nullptr, start, kFontPointSizes);
        EXPECT_EQ(sizeTexts(d.sizeBox()), expected) << startSize;
        // 15 is not in the list. It has to be shown as the current text without being added to the
        // entries.
        EXPECT_EQ(d.sizeBox()->currentText(), QString::number(startSize)) << "the start size is shown";
        EXPECT_EQ(d.selectedFont().pointSize(), startSize);
    }
    // Another list is shown as given, not sorted or merged with Qt's sizes.
    const int other[] = {20, 9};
    // The start size is still 72 from the loop and is not in this list either, so it must not
    // appear among the two entries.
    FontDialog d(nullptr, start, other);
    EXPECT_EQ(sizeTexts(d.sizeBox()), (QStringList{QStringLiteral("20"), QStringLiteral("9")}));
}

TEST(FontDialogWidget, TheChosenFamilyStyleAndSizeMakeTheFont) {
    QFont start(QStringLiteral("DejaVu Sans"));
    start.setPointSize(12);
    start.setBold(true);
    FontDialog d(nullptr, start, kFontPointSizes);
    EXPECT_EQ(d.familyList()->currentItem()->text(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(d.styleList()->currentItem()->text(), QStringLiteral("Bold"));
    struct Case {
        const char *what;
        int listed;          // index in the size list, or -1
        const char *typed;   // else the text typed
        int size;
    };
    const Case cases[] = {
        {"the first listed", 0, nullptr, 8},
        {"a middle one", 5, nullptr, 24},
        {"the last listed", 12, nullptr, 72},
        {"typed between two", -1, "17", 17},
        {"nothing typed keeps the start size", -1, "", 12},
    };
    for (const Case &c : cases) {
        // An index picks a listed size, otherwise the text is typed into the box. The rows share
        // one dialog and their order matters: the empty text comes after 17 and must give the
        // start size 12, not the last valid one.
        if (c.listed >= 0) d.sizeBox()->setCurrentIndex(c.listed);
        else d.sizeBox()->setEditText(QString::fromUtf8(c.typed));
        EXPECT_EQ(d.selectedFont().pointSize(), c.size) << c.what;
        EXPECT_EQ(d.selectedFont().family(), QStringLiteral("DejaVu Sans")) << c.what;
        EXPECT_TRUE(d.selectedFont().bold()) << c.what;
    }
    // Another family keeps the style it has too.
    ASSERT_FALSE(d.familyList()->findItems(QStringLiteral("DejaVu Serif"), Qt::MatchExactly).isEmpty());
    // front() needs the match that was asserted just before; on an empty list it would be
    // undefined. Changing the family refills nothing the user chose: Bold stays selected because
    // this family has it too.
    d.familyList()->setCurrentItem(d.familyList()->findItems(QStringLiteral("DejaVu Serif"), Qt::MatchExactly).front());
    EXPECT_EQ(d.styleList()->currentItem()->text(), QStringLiteral("Bold"));
    EXPECT_EQ(d.selectedFont().family(), QStringLiteral("DejaVu Serif"));
    EXPECT_TRUE(d.selectedFont().bold());
}

// The person in front of the screen gets the program's font dialog.
TEST(FontDialogWidget, TheDesktopPersonShowsItAndReturnsTheChoiceOnOkOnly) {
    QtPerson desktop;
    QFont start(QStringLiteral("DejaVu Sans"));
    start.setPointSize(10);
    for (bool ok : {true, false}) {
        bool shown = false;
        // fontDialog blocks in its own event loop until the dialog is closed, so the reaction is
        // queued first and runs inside that loop, when the dialog is the active modal widget.
        QTimer::singleShot(0, [&] {
            auto *d = qobject_cast<FontDialog *>(QApplication::activeModalWidget());
            shown = d != nullptr;
            if (!d) return;
            // The flag is tightened here: it now also demands all 13 sizes, so the check after the
            // run covers the list as well as the kind of dialog.
            shown = sizeTexts(d->sizeBox()).size() == int(std::size(kOfferedSizes));
            d->sizeBox()->setCurrentIndex(d->sizeBox()->findText(QStringLiteral("30")));
            if (ok) d->accept(); else d->reject();
        });
        const std::optional<QFont> chosen = desktop.fontDialog(nullptr, start, kFontPointSizes);
        EXPECT_TRUE(shown);
        // Fatal on a mismatch, because the font is read through the optional just below and must
        // be there.
        ASSERT_EQ(chosen.has_value(), ok);
        if (ok) {
            EXPECT_EQ(chosen->pointSize(), 30);
        }
    }
}

}  // namespace
