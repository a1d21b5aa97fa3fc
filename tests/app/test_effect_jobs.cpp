// Sinewave and Smooth on the effects thread: the result lands in the frame
// that was current when it was asked for, through the picture's door for
// pixel changes, or nowhere when that frame or picture has gone; busy and the
// titles while it runs.
#include "support/app_support.h"

#include "animation/frameops.h"
#include "effects/effects.h"
#include "pictures/workers.h"

#include <QMdiSubWindow>

#include <cstring>

using namespace vendrel;
using vendrel::test::drainEvents;
using vendrel::test::waitUntil;

namespace {

constexpr int kSide = 140;

// A pattern that both effects change everywhere but in column 0.
void paint(platform::Bitmap &b, int seed) {
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x)
            b.setPel(x, y, uint32_t(((x * 7 + seed) & 0xFF) << 16 | ((y * 5 + seed) & 0xFF) << 8 | ((x ^ y) & 0xFF)));
}

bool samePels(const platform::Bitmap &a, const platform::Bitmap &b) {
    if (a.width() != b.width() || a.height() != b.height() || a.depth() != b.depth()) return false;
    const size_t bytes = (size_t(a.width()) * size_t(a.depth()) + 7) / 8;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.row(y), b.row(y), bytes) != 0) return false;
    return true;
}

// Records every title a picture window shows.
class TitleRecorder : public QObject {
public:
    explicit TitleRecorder(QWidget *w) : w_(w) { w->installEventFilter(this); }
    QStringList titles;

protected:
    bool eventFilter(QObject *, QEvent *e) override {
        if (e->type() == QEvent::WindowTitleChange) titles << w_->windowTitle();
        return false;
    }

private:
    QWidget *w_;
};

class EffectJobTest : public vendrel::test::ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        start();
    }

    // A picture of `frames` frames, each painted differently, frame `current` shown.
    Picture *picture(int depth, int frames, int current) {
        Picture *p = newPicture(kSide, kSide, depth, QStringLiteral("wave.bmp"));
        if (!p) return nullptr;
        for (int k = 1; k < frames; ++k) addFrame(*p, false);
        for (Frame *f = p->frames().head(); f; f = f->next) paint(*f->bitmap, f->number * 40);
        goToFrame(*p, current);
        return p;
    }

    std::vector<std::unique_ptr<platform::Bitmap>> copies(const Picture &p) {
        std::vector<std::unique_ptr<platform::Bitmap>> v;
        for (const Frame *f = p.frames().head(); f; f = f->next) v.push_back(f->bitmap->clone());
        return v;
    }

    bool finished(Picture *p) { return waitUntil([&] { return !p->busy(); }); }
};

TEST_F(EffectJobTest, EachEffectReplacesTheCurrentFrameWithItsResult) {
    struct Case {
        int command;
        const char *title;
        std::unique_ptr<platform::Bitmap> (*effect)(const platform::Bitmap &);
    };
    const Case cases[] = {
        {cmd::Smooth, "Applying smooth...", &effects::smooth},
        {cmd::Sinewave, "Applying sinewave...", &effects::sinewave},
    };
    for (const Case &c : cases) {
        Picture *p = picture(24, 2, 2);
        ASSERT_NE(p, nullptr);
        auto before = copies(*p);
        const std::unique_ptr<platform::Bitmap> expected = c.effect(*before[1]);
        ASSERT_NE(expected, nullptr);
        ASSERT_FALSE(samePels(*expected, *before[1]));
        TitleRecorder titles(p->window());

        ASSERT_TRUE(shell->queueEffect(*p, c.command));
        EXPECT_TRUE(p->busy());
        EXPECT_FALSE(shell->queueEffect(*p, c.command)) << "a busy picture takes no second effect";
        ASSERT_TRUE(finished(p)) << c.title;
        drainEvents();

        EXPECT_TRUE(samePels(*p->frames().at(2)->bitmap, *expected)) << c.title;
        EXPECT_TRUE(samePels(*p->frames().at(1)->bitmap, *before[0])) << c.title << ": the other frame stays";
        EXPECT_TRUE(titles.titles.contains(QString::fromUtf8(c.title))) << c.title;
        EXPECT_EQ(p->window()->windowTitle(), QStringLiteral("[2/2] wave.bmp[*]")) << c.title;
        // The window shows the result.
        p->canvas()->repaint();
        EXPECT_EQ(p->canvas()->backing()->pel(70, 0), expected->pel(70, p->view().bottom)) << c.title;
        p->window()->close();
        drainEvents();
    }
}

TEST_F(EffectJobTest, IndexedPicturesStayAsTheyAre) {
    for (int depth : {4, 8}) {
        for (int command : {cmd::Smooth, cmd::Sinewave}) {
            Picture *p = picture(depth, 1, 1);
            ASSERT_NE(p, nullptr);
            auto before = copies(*p);
            ASSERT_TRUE(shell->queueEffect(*p, command));
            ASSERT_TRUE(finished(p));
            drainEvents();
            EXPECT_TRUE(samePels(*p->currentBitmap(), *before[0])) << depth << " bits, command " << command;
            EXPECT_EQ(p->window()->windowTitle(), QStringLiteral("[1/1] wave.bmp[*]"));
            p->window()->close();
            drainEvents();
        }
    }
}

// Nothing is handled between asking for the effect and the change below, so
// the result always arrives after it.
TEST_F(EffectJobTest, TheResultGoesToTheFrameItWasAskedFor) {
    Picture *p = picture(24, 3, 2);
    ASSERT_NE(p, nullptr);
    auto before = copies(*p);
    ASSERT_TRUE(shell->queueEffect(*p, cmd::Smooth));
    goToFrame(*p, 1);
    ASSERT_TRUE(finished(p));
    drainEvents();
    EXPECT_EQ(p->frames().currentNumber(), 1);
    EXPECT_TRUE(samePels(*p->currentBitmap(), *before[0])) << "the frame shown now is not touched";
    EXPECT_TRUE(samePels(*p->frames().at(2)->bitmap, *effects::smooth(*before[1])));
    EXPECT_TRUE(samePels(*p->frames().at(3)->bitmap, *before[2]));
}

TEST_F(EffectJobTest, AResultForADeletedFrameIsDropped) {
    Picture *p = picture(24, 3, 2);
    ASSERT_NE(p, nullptr);
    auto before = copies(*p);
    ASSERT_TRUE(shell->queueEffect(*p, cmd::Sinewave));
    deleteFrame(*p);  // frame 2 goes; the former frame 3 is shown as 2
    ASSERT_TRUE(finished(p));
    drainEvents();
    ASSERT_EQ(p->frames().count(), 2);
    EXPECT_TRUE(samePels(*p->frames().at(1)->bitmap, *before[0]));
    EXPECT_TRUE(samePels(*p->frames().at(2)->bitmap, *before[2]));
    EXPECT_EQ(p->window()->windowTitle(), QStringLiteral("[2/2] wave.bmp[*]"));
}

TEST_F(EffectJobTest, AResultForAClosedPictureIsDropped) {
    Picture *a = picture(24, 1, 1);
    Picture *b = picture(24, 1, 1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    auto before = copies(*b);
    ASSERT_TRUE(shell->queueEffect(*a, cmd::Smooth));
    ASSERT_TRUE(shell->queueEffect(*b, cmd::Sinewave));
    delete a->window();  // closed at once, before the result comes back
    ASSERT_EQ(shell->pictures().count(), 1);
    // The effects thread works in queue order: once b is done, so is a.
    ASSERT_TRUE(finished(b));
    drainEvents();
    EXPECT_EQ(shell->pictures().count(), 1);
    EXPECT_TRUE(samePels(*b->currentBitmap(), *effects::sinewave(*before[0])));
}

// A whole result is checked against the frame before it is written: one of
// another size (the frame has been replaced meanwhile) is dropped.
TEST_F(EffectJobTest, AResultOfAnotherSizeIsDropped) {
    Picture *p = picture(24, 1, 1);
    ASSERT_NE(p, nullptr);
    auto before = copies(*p);
    EffectResult r;
    r.pictureId = p->id();
    r.frameId = p->frames().current()->id;
    r.pixels = platform::Bitmap::create(kSide - 1, kSide, 24);
    EXPECT_FALSE(applyEffectResult(shell->pictures(), r));
    EXPECT_TRUE(samePels(*p->currentBitmap(), *before[0]));
    r.pixels = platform::Bitmap::create(kSide, kSide, 24);
    EXPECT_TRUE(applyEffectResult(shell->pictures(), r));
    EXPECT_EQ(p->currentBitmap()->pel(5, 5), 0u);
}

// A whole frame's result goes in by exchange: the frame takes the result's
// buffer, and the history keeps the frame's old buffer as the step's old
// pixels, so that no third copy of the frame exists; undo and redo trade them.
TEST_F(EffectJobTest, AResultIsExchangedWithTheFrameAndTheOldPixelsAreTheUndoStep) {
    Picture *p = picture(24, 1, 1);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->history(), nullptr);
    auto before = copies(*p);
    EffectResult r;
    r.pictureId = p->id();
    r.frameId = p->frames().current()->id;
    r.pixels = effects::smooth(*before[0]);
    ASSERT_NE(r.pixels, nullptr);
    const auto expected = r.pixels->clone();
    const uint8_t *resultBuffer = r.pixels->bits();
    const uint8_t *frameBuffer = p->currentBitmap()->bits();
    const size_t historyBefore = p->history()->bytes();
    p->history()->nameNextStep(QStringLiteral("Smooth"));
    ASSERT_TRUE(applyEffectResult(shell->pictures(), r));
    EXPECT_EQ(p->currentBitmap()->bits(), resultBuffer) << "the frame took the result's buffer";
    EXPECT_EQ(r.pixels, nullptr) << "the history took the old pixels";
    EXPECT_TRUE(samePels(*p->currentBitmap(), *expected));
    EXPECT_EQ(p->history()->bytes(), historyBefore + p->currentBitmap()->byteCount());
    ASSERT_EQ(p->history()->undoName(), QStringLiteral("Smooth"));
    ASSERT_TRUE(p->history()->undo(*p));
    EXPECT_EQ(p->currentBitmap()->bits(), frameBuffer) << "undo gave the frame its own buffer back";
    EXPECT_TRUE(samePels(*p->currentBitmap(), *before[0]));
    ASSERT_TRUE(p->history()->redo(*p));
    EXPECT_TRUE(samePels(*p->currentBitmap(), *expected));

    // A bitmap of another row length cannot be exchanged: nothing changes.
    r.pixels = platform::Bitmap::create(kSide, kSide, 8);
    EXPECT_FALSE(applyEffectResult(shell->pictures(), r));
    EXPECT_TRUE(samePels(*p->currentBitmap(), *expected));
}

}  // namespace
