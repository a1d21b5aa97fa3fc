// Picture windows: sizes and limits, the view arithmetic of resizing and
// scrolling, painting, titles, mouse routing and the context menu.
#include "support/app_support.h"

#include "pictures/toolroute.h"
#include "pictures/view.h"
#include "resources/commands.h"
#include "shell/statusbar.h"

#include <QAction>
#include <QMdiArea>
#include <QMenu>
#include <QScrollBar>
#include <QTest>

using namespace vendrel;
using vendrel::test::drainEvents;
using vendrel::test::waitUntil;

namespace {

class PictureWindowTest : public vendrel::test::ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        start();
    }
    QSize clientSize(const Picture &p) const { return p.hwndClient->size(); }
};

TEST_F(PictureWindowTest, SmallPictureOpensWithExactClientAndCannotGrow) {
    main().resize(1000, 800);
    drainEvents();
    Picture *p = newPicture(128, 128, 24);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(clientSize(*p), QSize(128, 128));
    EXPECT_EQ(p->viewWidth, 128);
    EXPECT_EQ(p->viewHeight, 128);
    p->hwndFrame->resize(p->hwndFrame->size() + QSize(50, 50));
    drainEvents();
    EXPECT_EQ(clientSize(*p), QSize(128, 128));
    EXPECT_EQ(p->hwndFrame->size(), QSize(p->maxTrackCx, p->maxTrackCy));
}

}  // namespace
