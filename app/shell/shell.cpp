#include "shell/shell.h"

#include "animation/frameops.h"
#include "animation/framestrip.h"
#include "animation/player.h"
#include "effects/effects.h"
#include "palette/colourwindow.h"
#include "pictures/history.h"
#include "pictures/loadsave.h"
#include "pictures/picturewindow.h"
#include "platform/clipboard.h"
#include "resources/commands.h"
#include "resources/icons.h"
#include "resources/menus.h"
#include "shell/commands/commands.h"
#include "support/beep.h"
#include "support/desktop.h"
#include "shell/mainwindow.h"
#include "shell/menuitems.h"
#include "support/person.h"
#include "shell/statusbar.h"
#include "shell/toolbar.h"
#include "shell/windowplaces.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QAction>
#include <QFile>
#include <QFontMetrics>
#include <QApplication>
#include <QCursor>
#include <QDockWidget>
#include <QMdiArea>
#include <QScrollArea>
#include <QScrollBar>
#include <QMdiSubWindow>
#include <QMenu>
#include <QSettings>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cstdlib>

namespace vendrel {

namespace {

// The items that follow the pictures: Close, Close All, Save As, Save and the
// Tools, Edit, Attributes, Animation and Effects menus.
const int kPictureItems[] = {cmd::Close, cmd::CloseAll, cmd::SaveAs, cmd::Save, cmd::ExportFrames, cmd::ExportSheet, cmd::ToolsMenu,
                             cmd::EditMenu, cmd::ViewMenu, cmd::AttributesMenu, cmd::AnimationMenu, cmd::EffectsMenu};

// The byte budget of each picture's history: HistoryBudget in the profile,
// in MiB (64 when absent, at least 1).
size_t historyBudget() {
    const QSettings s(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Vendrel"));
    const qlonglong mib = s.value(QStringLiteral("HistoryBudget"), 64).toLongLong();
    return size_t(std::clamp<qlonglong>(mib, 1, 1 << 20)) << 20;
}

bool lowerFromEnvironment() {
    const char *v = std::getenv("VENDREL_FULL_PRIORITY");
    return !(v && *v && *v != '0');
}

}  // namespace

Shell::Shell(ShellOptions options) : options_(std::move(options)) {
    if (!lowerFromEnvironment()) options_.lowerPriority = false;
}

Shell::~Shell() { shutDown(); }

void Shell::step(const char *name) {
    if (options_.trace) options_.trace(name);
}

bool Shell::startUp(const QStringList &arguments) {
    arguments_ = arguments;
    step("arguments");
    recent_.load();
    step("recent files");
    newDefaults_ = NewPictureDefaults{};
    step("new-picture defaults");
    if (!startWorkers()) return false;
    started_ = true;
    makeMainWindow();
    makeToolWindows();
    makeContextMenu();
    watchMainThread();
    queueCommandLineFiles();
    return true;
}

bool Shell::startWorker(std::unique_ptr<Worker> &worker, Worker::Which which, size_t stack, const char *name,
                        const char *alsoKnownAs) {
    worker = std::make_unique<Worker>(which, *this, this);
    if (which == Worker::Which::File && options_.fileWork) worker->work = options_.fileWork;
    if (worker->start(stack, options_.lowerPriority)) return true;
    person().messageBox(nullptr, BoxKind::Information, QStringLiteral("Info"),
                        QStringLiteral("failed to start the\n%1 thread...").arg(QLatin1String(name)));
    person().messageBox(nullptr, BoxKind::Information, QStringLiteral("Info"),
                        QStringLiteral("failed to start the %1 thread...").arg(QLatin1String(alsoKnownAs)));
    return false;
}

bool Shell::startWorkers() {
    if (!startWorker(effectsThread_, Worker::Which::Effects, options_.effectsStack, "effects", "graphics engine"))
        return false;
    step("effects thread");
    if (!startWorker(fileThread_, Worker::Which::File, options_.fileStack, "file i/o", "file i/o")) {
        effectsThread_->stopAndJoin();
        return false;
    }
    step("file thread");
    return true;
}

void Shell::makeMainWindow() {
    main_ = std::make_unique<MainWindow>(mainMenuItems(options_.tools, options_.effects),
                                         [this](int id) { command(id); }, [this] { requestQuit(); });
    main_->setCloseQuestion([this] { return mayClose(openPictures(), true); });
    connect(main_->mdiArea(), &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow *window) {
        followActiveWindow(window);
        if (Picture *p = activePicture()) pictureActivated(*p);
    });
    // Files dropped on the main window open as File > Open opens them.
    main_->onFilesDropped = [this](const QStringList &files) {
        for (const QString &f : files) queueLoad(f);
    };
    makeFrameStrip();
    // The program losing the focus ends a shape in progress, as button 2 would.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive || !tools_.operationInProgress) return;
        Picture *p = capturedPicture_ ? pictures_.find(capturedPicture_) : activePicture();
        if (p) abandonShape(*p);
    });
    // The main font: the default font, its size its height in pels.
    mainFont_ = main_->font();
    fontDialogStart_ = mainFont_;
    mainFontSize_ = QFontMetrics(mainFont_).height();
    fontResX_ = main_->logicalDpiX();
    fontResY_ = main_->logicalDpiY();
    step("main window");
    step("status bar");
    // Where the user left it; at first three quarters of the screen, centred.
    restoreMainGeometry(*main_);
    showRecentFiles(*this);
    main_->show();
    if (QMenu *windows = main_->submenu(cmd::WindowMenu))
        connect(windows, &QMenu::aboutToShow, this, [this] { refreshWindowMenu(); });
    step("main window shown");
}

namespace {
constexpr size_t kAskedPlaces = 16;

void rememberAskedPlace(std::vector<QPoint> &asked, const QWidget &w) {
    for (QPoint p : {w.geometry().topLeft(), w.frameGeometry().topLeft()})
        if (std::find(asked.begin(), asked.end(), p) == asked.end()) asked.push_back(p);
    // Kept: where the window was made (the first two) and the latest places.
    if (asked.size() > kAskedPlaces) asked.erase(asked.begin() + 2, asked.end() - (kAskedPlaces - 2));
}

}  // namespace

void Shell::makeToolWindows() {
    colour_ = std::make_unique<ColourWindow>(main_.get());
    rememberAskedPlace(colourAsked_, *colour_);
    // The window manager's close box hides it as the Options menu does.
    colour_->onClosed = [this] { setColourWindowShown(false); };
    colour_->show();
    colourShown_ = true;
    step("colour window");

    toolbar_ = std::make_unique<ToolbarWindow>(main_.get(), options_.tools, [this](int tool) { toolbarButton(tool); },
                                               [this] { setToolbarShown(false); });
    rememberAskedPlace(toolbarAsked_, *toolbar_);
    toolbar_->show();
    toolbarShown_ = true;
    placeToolWindows();
    step("toolbar");
}

void Shell::placeToolWindows() {
    // Beside the main window, where no picture opens: the Tools on the left,
    // the Colours on the right.
    QScreen *screen = main_->screen();
    if (!screen) return;
    const QRect available = screen->availableGeometry();
    const QRect frame = main_->frameGeometry();
    const QRect inside(main_->mdiArea()->mapToGlobal(QPoint(0, 0)), main_->mdiArea()->size());
    const QSize decoration = toolbar_->frameGeometry().size() - toolbar_->size();
    toolbar_->move(besideMainWindow(toolbar_->size() + decoration, frame, available, inside, true, frame.top()));
    const QRect tools = toolbar_->frameGeometry();
    // Under the Tools when both went to the same side.
    QPoint at = besideMainWindow(colour_->size() + decoration, frame, available, inside, false, frame.top());
    const QRect colours(at, colour_->size() + decoration);
    if (colours.intersects(tools)) at.setY(tools.bottom() + 1);
    colour_->move(at);
    // Where they went, inside and frame: the window manager reports these,
    // or frames them nearby; a drag takes them further.
    rememberAskedPlace(toolbarAsked_, *toolbar_);
    rememberAskedPlace(colourAsked_, *colour_);
}

namespace {
bool isPlacedWindow(const QObject *watched, QWidget *w) {
    return watched == w || (w->windowHandle() && watched == w->windowHandle());
}
}  // namespace

void Shell::followMainWindow(QObject *watched, QEvent *e) {
    if (!toolPlacesFollow_ || !main_ || !toolbar_ || !colour_) return;
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::KeyPress:
    case QEvent::Wheel:
        toolPlacesFollow_ = false;
        return;
    case QEvent::Move:
    case QEvent::Resize:
        // Their native windows hear of the window manager's moves and frames.
        if (!isPlacedWindow(watched, main_.get()) && !isPlacedWindow(watched, toolbar_.get()) &&
            !isPlacedWindow(watched, colour_.get()))
            return;
        break;
    default:
        return;
    }
    // A tool window the user has moved stays where it is, and so do both.
    if (movedByUser(toolbar_->geometry().topLeft(), toolbarAsked_) ||
        movedByUser(colour_->geometry().topLeft(), colourAsked_)) {
        toolPlacesFollow_ = false;
        return;
    }
    // Once the events at hand are through, so that the geometry is whole.
    if (toolPlaceQueued_) return;
    toolPlaceQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        toolPlaceQueued_ = false;
        if (toolPlacesFollow_ && main_ && toolbar_ && colour_) placeToolWindows();
    });
}

void Shell::refreshWindowMenu() {
    if (!main_) return;
    std::vector<std::tuple<int, QString, bool>> items;
    for (const WindowMenuEntry &e : windowMenuEntries(*this)) items.emplace_back(e.id, e.text, e.active);
    main_->setListItems(cmd::WindowMenu, items);
}

void Shell::showMessage(BoxKind kind, const QString &text) {
    // One box at a time, centred on the main window: a box that arrives
    // while another is open waits for it.
    pendingMessages_.emplace_back(kind, text);
    if (showingMessage_) return;
    showingMessage_ = true;
    while (!pendingMessages_.empty()) {
        const auto [k, t] = pendingMessages_.front();
        pendingMessages_.pop_front();
        person().messageBox(mainWindowWidget(), k, QString(), t);
    }
    showingMessage_ = false;
}

void Shell::makeContextMenu() {
    contextMenu_ = std::make_unique<QMenu>();
    for (const MenuItemDef &def : contextMenuItems(options_.tools)) {
        if (def.flags & MF_SEPARATOR) {
            contextMenu_->addSeparator();
            continue;
        }
        QAction *a = contextMenu_->addAction(menuText(def.text));
        a->setCheckable(true);
        a->setChecked(def.flags & MF_CHECKED);
        a->setData(def.id);
        const int id = def.id;
        connect(a, &QAction::triggered, this, [this, id] {
            if (id == cmd::Filled || id == cmd::Outline) {
                for (QAction *other : contextMenu_->actions())
                    if (other->data().toInt() == cmd::Filled || other->data().toInt() == cmd::Outline)
                        other->setChecked(other->data().toInt() == id);
            }
            postCommand(id);
        });
    }
}

void Shell::watchMainThread() {
    // The main thread's lamp: green from the first event after a wait, grey
    // while the loop waits.
    qApp->installEventFilter(this);
    if (auto *d = QAbstractEventDispatcher::instance())
        connect(d, &QAbstractEventDispatcher::aboutToBlock, this, [this] { setMainBusy(false); });
}

void Shell::queueCommandLineFiles() {
    for (int i = 1; i < arguments_.size(); ++i) {
        if (arguments_[i].startsWith(QLatin1Char('-'))) break;
        queueLoad(arguments_[i]);
    }
    step("command-line files queued");
}

void Shell::shutDown() {
    if (!started_ || shutDown_) return;
    shutDown_ = true;
    qApp->removeEventFilter(this);
    if (auto *d = QAbstractEventDispatcher::instance()) disconnect(d, nullptr, this, nullptr);
    // Workers first: they may still finish saves, and they post to us.
    effectsThread_->stopAndJoin();
    fileThread_->stopAndJoin();
    if (main_) saveMainGeometry(*main_);
    colour_.reset();
    contextMenu_.reset();
    toolbar_.reset();
    main_.reset();
    recent_.save();
}

QWidget *Shell::mainWindowWidget() const { return main_.get(); }
QMdiArea *Shell::mdiArea() const { return main_ ? main_->mdiArea() : nullptr; }

QSize Shell::roomForPictures() const {
    QWidget *viewport = mdiArea()->viewport();
    const QRect area(viewport->mapToGlobal(QPoint(0, 0)), viewport->size());
    std::vector<QRect> over;
    for (const QWidget *w : {static_cast<const QWidget *>(toolbar_.get()), static_cast<const QWidget *>(colour_.get())})
        if (w && w->isVisible()) over.push_back(w->frameGeometry());
    return roomBeside(area, over);
}
StatusBar *Shell::statusBar() const { return main_ ? main_->statusBar() : nullptr; }

Picture *Shell::activePicture() const {
    if (!main_) return nullptr;
    auto *window = qobject_cast<PictureWindow *>(main_->mdiArea()->currentSubWindow());
    return window ? &window->picture() : nullptr;
}

Picture *Shell::createPictureWindow(NewPicture &np, bool *explained) {
    return vendrel::createPictureWindow(np, *this, explained);
}

namespace {

// The pointer over a picture for a tool: its glyph where its row gives a hot
// spot, else a cross.
QCursor pointerOf(const ToolRow *row) {
    if (row && row->glyph && row->glyphPointerHotSpot.x() >= 0)
        return QCursor(toolbarGlyph(row->glyph), row->glyphPointerHotSpot.x(), row->glyphPointerHotSpot.y());
    return QCursor(Qt::CrossCursor);
}

}  // namespace

void Shell::showPointer(Picture &p) {
    QWidget *canvas = p.canvas();
    if (!canvas) return;
    // Made again only when the tool changed since the last move.
    const QVariant shownFor = canvas->property("pointerTool");
    if (shownFor.isValid() && shownFor.toInt() == tools_.currentTool) return;
    canvas->setCursor(pointerOf(toolRow(tools_.currentTool, options_.tools)));
    canvas->setProperty("pointerTool", tools_.currentTool);
}

void Shell::routeMouse(Picture &p, int x, int y, int event, unsigned keys) {
    if (event == MOUSE_MOVE) showPointer(p);
    // What one event makes the tool do is part of one step of the picture's
    // history; a tool that spans events (a stroke) holds its own step open.
    const uint64_t id = p.id();
    tools_.constrain = keys & kShiftHeld;
    // Ctrl+click picks a colour whatever the tool, between shapes; the
    // press and the release go to the picker alike.
    const bool picking = (keys & kControlHeld) && !tools_.operationInProgress &&
                         (event == MOUSE_B1DOWN || event == MOUSE_B1UP);
    const int tool = picking ? TOOL_PICKER : tools_.currentTool;
    if (p.history()) p.history()->nameNextStep(QString::fromUtf8(toolStepName(tools_, options_.tools)));
    p.beginChangeStep();
    ToolContext context(p, tools_, *this);
    toolBox_.route(tool, context, event, QPoint(x, y));
    // A dialog of the tool runs the event loop: the window may be gone.
    if (Picture *still = pictures_.find(id)) still->endChangeStep();
    if (event != MOUSE_MOVE) updateUndoItems(*this);
}

void Shell::setCapture(Picture &p, bool on) {
    // Only remembered: the window system already gives the canvas every
    // event while a button is held (a drag beyond the window included), and
    // between the clicks of a shape the canvas follows the pointer over it.
    // A grab would also take the presses meant for the other windows (the
    // Colours window between two segments of a polyline, the toolbar, a
    // menu) and end the shape at the picture's edge; without it they get
    // their click and the shape stays in progress.
    capturedPicture_ = on ? p.id() : 0;
}

void Shell::captureLost(Picture &p) {
    if (capturedPicture_ == p.id()) abandonShape(p);
}

void Shell::abandonShape(Picture &p) {
    if (!tools_.operationInProgress) return;
    ToolContext context(p, tools_, *this);
    if (Tool *tool = toolBox_.tool(tools_.currentTool)) tool->abandon(context);
    // Whatever the tool did, the capture is the program's to give back.
    if (capturedPicture_ == p.id()) setCapture(p, false);
}

void Shell::pushStatus(const QString &text) {
    if (StatusBar *s = statusBar()) s->pushStatus(text);
}

void Shell::popStatus() {
    if (StatusBar *s = statusBar()) s->popStatus();
}

bool Shell::askText(QString &text) {
    if (!textRenderDialog(*this)) return false;
    text = commandState_.keptText;
    return true;
}

TextFont Shell::textFont() const { return {mainFont_, mainFontSize_, fontResX_, fontResY_}; }

platform::ClipboardBitmap Shell::clipboardBitmap() { return platform::clipboardBitmap(); }

bool Shell::setClipboardBitmap(const platform::Bitmap &bitmap) { return platform::setClipboardBitmap(bitmap); }

void Shell::colourPicked(Picture &p) {
    if (colour_ && colour_->attached() == &p) colour_->showPicked(p.drawingColour());
}

void Shell::pointerMoved(int x, int y) {
    if (StatusBar *s = statusBar()) s->setPointer(x, y);
}

void Shell::showContextMenu(QPoint globalPos) {
    prepareContextMenu();
    if (contextMenu_) contextMenu_->popup(globalPos);
}

void Shell::pictureOpened(Picture &p) {
    p.setHistory(std::make_unique<History>(historyBudget()));
    p.history()->attach(p);
    const bool first = pictures_.count() == 0;
    pictures_.append(&p);
    if (first) QMetaObject::invokeMethod(this, [this] { firstPictureOpened(); }, Qt::QueuedConnection);
}

void Shell::pictureActivated(Picture &p) {
    if (colour_) colour_->attach(&p);
    updateUndoItems(*this);
    showOnionSkinCheck(*this, p);
    if (frameStrip_) frameStrip_->setPicture(&p);
}

// Every change of frame or frame count sets the window's title, and the
// window tells of every change of zoom: the status bar's frame and zoom
// fields follow the active window.
void Shell::followActiveWindow(QMdiSubWindow *window) {
    for (const QMetaObject::Connection &c : activeWindowWatch_) QObject::disconnect(c);
    activeWindowWatch_.clear();
    if (window) {
        activeWindowWatch_.push_back(connect(window, &QWidget::windowTitleChanged, this, [this] { showActivePicture(); }));
        if (auto *picture = qobject_cast<PictureWindow *>(window))
            activeWindowWatch_.push_back(
                connect(picture, &PictureWindow::zoomChanged, this, [this] { showActivePicture(); }));
    }
    showActivePicture();
}

void Shell::showActivePicture() {
    StatusBar *s = statusBar();
    if (!s) return;
    const Picture *p = activePicture();
    s->setFrame(p ? p->frames().currentNumber() : 0, p ? p->frames().count() : 0);
    s->setZoom(p ? zoomText(p->zoom()) : QString());
}

void Shell::makeFrameStrip() {
    auto *dock = new QDockWidget(QStringLiteral("Frames"), main_.get());
    dock->setObjectName(QStringLiteral("frames"));
    dock->setAllowedAreas(Qt::TopDockWidgetArea | Qt::BottomDockWidgetArea);
    frameStrip_ = new FrameStrip;
    auto *scroll = new QScrollArea;
    scroll->setWidget(frameStrip_);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFixedHeight(frameStrip_->sizeHint().height() + scroll->horizontalScrollBar()->sizeHint().height() + 4);
    dock->setWidget(scroll);
    main_->addDockWidget(Qt::BottomDockWidgetArea, dock);
    // A click shows a frame, a drag moves one (one undo step), the menu's
    // entries are the frame commands on the frame clicked.
    auto usable = [this]() -> Picture * {
        Picture *p = frameStrip_->picture();
        if (!p || p != activePicture()) return nullptr;
        if (p->busy() || p->playing()) {
            beep(kRefusedTone);
            return nullptr;
        }
        return p;
    };
    connect(frameStrip_, &FrameStrip::frameClicked, this, [this, usable](int number) {
        if (Picture *p = usable()) goToFrame(*p, number);
        frameStrip_->update();
    });
    connect(frameStrip_, &FrameStrip::frameDragged, this, [this, usable](int from, int to) {
        if (Picture *p = usable()) {
            if (p->history()) p->history()->nameNextStep(QStringLiteral("Move Frame"));
            moveFrame(*p, from, to);
            updateUndoItems(*this);
        }
        frameStrip_->update();
    });
    connect(frameStrip_, &FrameStrip::actionChosen, this,
            [this](FrameStrip::Action action, int frame) { frameStripAction(int(action), frame); });
}

void Shell::frameStripAction(int action, int frame) {
    Picture *p = frameStrip_ ? frameStrip_->picture() : nullptr;
    if (!p || p != activePicture()) return;
    if (p->busy() || p->playing()) {
        beep(kRefusedTone);
        return;
    }
    switch (FrameStrip::Action(action)) {
    case FrameStrip::Action::Add:
        command(cmd::AddFrame);
        break;
    case FrameStrip::Action::Duplicate:
        if (p->history()) p->history()->nameNextStep(QStringLiteral("Duplicate Frame"));
        if (duplicateFrame(*p, frame) == FrameChange::NoMemory)
            person().messageBox(mainWindowWidget(), BoxKind::Information, QStringLiteral("Error Notification"),
                                QStringLiteral("Error allocating Frame structure."));
        updateUndoItems(*this);
        break;
    case FrameStrip::Action::Insert:
    case FrameStrip::Action::Delete:
    case FrameStrip::Action::Properties: {
        // The command of the menu, on the frame clicked.
        goToFrame(*p, frame);
        const int id = FrameStrip::Action(action) == FrameStrip::Action::Insert   ? cmd::InsertFrame
                       : FrameStrip::Action(action) == FrameStrip::Action::Delete ? cmd::DeleteFrame
                                                                                  : cmd::FrameProperties;
        command(id);
        break;
    }
    }
    frameStrip_->update();
}

void Shell::pictureClosing(Picture &p) {
    // A shape in progress on a window that goes ends with it.
    if (tools_.operationInProgress && (capturedPicture_ == p.id() || (!capturedPicture_ && activePicture() == &p)))
        abandonShape(p);
    if (colour_) colour_->detach(&p);
    // A picture whose window goes while it plays has stopped.
    if (stopPlayback(p, player_))
        if (StatusBar *s = statusBar()) s->popStatus();
    if (frameStrip_ && frameStrip_->picture() == &p) frameStrip_->setPicture(nullptr);
    pictures_.remove(&p);
    if (pictures_.count() == 0) QMetaObject::invokeMethod(this, [this] { lastPictureClosed(); }, Qt::QueuedConnection);
}

void Shell::animationStep(Picture &p) {
    if (stepPlayback(p, player_))
        if (StatusBar *s = statusBar()) s->popStatus();
}

void Shell::setPictureTitle(Picture &p, const QString *text) {
    if (!p.window()) return;
    p.window()->setWindowTitle(text ? *text : p.title());
    p.showModified();
}

void Shell::requestQuit() {
    if (quitRequested_) return;
    quitRequested_ = true;
    if (options_.quit) options_.quit();
}

void Shell::setColourWindowShown(bool shown) {
    if (colour_) colour_->setVisible(shown);
    colourShown_ = shown;
    // The Options menu offers the other way.
    if (main_) main_->setItemText(cmd::HideColours, menuText(shown ? "Hide ~Colours" : "Show ~Colours"));
}

void Shell::setToolbarShown(bool shown) {
    if (toolbar_) toolbar_->setVisible(shown);
    toolbarShown_ = shown;
    if (main_) main_->setItemText(cmd::HideToolbar, menuText(shown ? "Hide Tool~bar" : "Show Tool~bar"));
}

void Shell::setMainBusy(bool busy) {
    if (mainBusy_ == busy) return;
    mainBusy_ = busy;
    if (StatusBar *s = statusBar()) s->setLamp(StatusBar::MainLamp, busy);
}

bool Shell::eventFilter(QObject *watched, QEvent *e) {
    followMainWindow(watched, e);
    if (!mainBusy_) {
        StatusBar *s = statusBar();
        if (!s || !s->painting()) setMainBusy(true);
    }
    return false;
}

void Shell::workerBusy(WorkerKind worker, bool busy) {
    if (StatusBar *s = statusBar())
        s->setLamp(worker == WorkerKind::File ? StatusBar::FileLamp : StatusBar::EffectsLamp, busy);
}

void Shell::pictureLoaded(std::unique_ptr<NewPicture> picture) {
    if (!picture || !main_) return;
    const QString name = picture->fileName;
    const bool remember = picture->remember;
    const bool cutShort = picture->missingCount > 0;
    bool explained = false;
    if (Picture *p = createPictureWindow(*picture, &explained)) {
        // What a file cut short shows is not what it holds: saving it is a
        // change to keep or throw away.
        if (cutShort && p->history()) p->history()->markUnsaved(*p);
        // Only a file that opened joins the recent files.
        if (remember) addRecentFile(*this, name);
        return;
    }
    beep(kWindowFailedTone);
    // One box says why: the window's own, or this one.
    if (!explained)
        person().messageBox(mainWindowWidget(), BoxKind::Plain, QStringLiteral("Info"),
                            QStringLiteral("failed to open new window"));
}

void Shell::jobDone(uint64_t pictureId) {
    Picture *p = pictures_.find(pictureId);
    if (!p) return;
    // The worker is done with the picture, and with its frames' bitmaps.
    p->setBusy(false);
    p->frames().setHeld(false);
}

void Shell::jobTitle(uint64_t pictureId, const std::optional<QString> &text) {
    if (Picture *p = pictures_.find(pictureId)) setPictureTitle(*p, text ? &*text : nullptr);
}

void Shell::effectDone(std::unique_ptr<EffectResult> result) {
    if (!result) return;
    const effects::EffectRow *row = effects::effectRow(result->command, options_.effects);
    Picture *p = pictures_.find(result->pictureId);
    if (p && p->history() && row && row->stepName) p->history()->nameNextStep(QString::fromUtf8(row->stepName));
    // A change that cannot be undone leaves nothing before it to undo either.
    if (applyEffectResult(pictures_, *result) && p && p->history() && row && !row->stepName) p->history()->forget();
    updateUndoItems(*this);
}

void Shell::workStarted(const QString &text) {
    if (StatusBar *s = statusBar()) s->pushStatus(text);
}

void Shell::workProgress(const QString &text) {
    if (StatusBar *s = statusBar()) s->replaceStatus(text);
}

void Shell::workEnded() {
    if (StatusBar *s = statusBar()) s->popStatus();
}

void Shell::workNotice(const QString &text) {
    if (StatusBar *s = statusBar()) s->showNotice(text);
}

void Shell::firstPictureOpened() {
    setMenusForPictures(true);
    if (StatusBar *s = statusBar()) s->popStatus();
}

void Shell::lastPictureClosed() {
    setMenusForPictures(false);
    updateUndoItems(*this);
    if (StatusBar *s = statusBar()) s->pushStatus(QStringLiteral("Ready..."));
}

void Shell::setMenusForPictures(bool enabled) {
    if (!main_) return;
    for (int id : kPictureItems) main_->setItemEnabled(id, enabled);
}

void Shell::animationTick() {
    for (Picture *p = pictures_.head(); p; p = p->next())
        if (PictureCanvas *canvas = p->playing() ? p->canvas() : nullptr)
            QMetaObject::invokeMethod(canvas, &PictureCanvas::animationStep, Qt::QueuedConnection);
}

void Shell::postCommand(int id) {
    QMetaObject::invokeMethod(this, [this, id] { command(id); }, Qt::QueuedConnection);
}

void Shell::command(int id) { dispatchCommand(*this, id); }

void Shell::toolbarButton(int tool) {
    if (toolRow(tool, options_.tools) && tools_.currentTool != tool) chooseTool(*this, tool);
}

void Shell::prepareContextMenu() {
    if (!contextMenu_) return;
    const ToolRow *row = toolRow(tools_.currentTool, options_.tools);
    const int toolItem = row ? row->command : 0;
    for (QAction *a : contextMenu_->actions()) {
        if (a->isSeparator()) continue;
        const int id = a->data().toInt();
        bool on = id == toolItem;
        if (id == cmd::Filled) on = tools_.fillMode == FILL_FILLED;
        if (id == cmd::Outline) on = tools_.fillMode == FILL_OUTLINE;
        a->setChecked(on);
    }
}

bool Shell::queueLoad(const QString &fileName, bool remember) {
    return fileThread_ && fileThread_->queue(LoadJob{fileName, remember});
}

bool Shell::queueBitmapSave(Picture &p, const QString &fileName, std::unique_ptr<platform::Bitmap> pixels) {
    if (!fileThread_ || !pixels) return false;
    SaveJob job;
    job.pictureId = p.id();
    job.fileName = fileName;
    job.depth = p.depth();
    job.snapshot = std::move(pixels);
    job.snapshotPalette = p.palette();
    p.setBusy(true);
    if (!fileThread_->queue(std::move(job))) {
        p.setBusy(false);
        return false;
    }
    return true;
}

bool Shell::queueSave(Picture &p, const QString &fileName, SaveOutcome outcome) {
    if (p.busy()) {
        beep(kRefusedTone);
        return false;
    }
    if (!fileThread_ || !p.currentBitmap()) return false;
    SaveJob job;
    job.pictureId = p.id();
    job.fileName = fileName;
    job.depth = p.depth();
    job.snapshotPalette = p.palette();
    job.frameCount = p.frames().count();
    // A file of several images takes every frame, each with its delay (one
    // playback tick where it has none), and the picture's loop count (where
    // none was read or set: for ever, unless the picture plays once).  The
    // file thread reads the frames' own bitmaps: the picture holds them
    // until the save is done (jobDone).
    const bool allFrames = job.frameCount > 1 && holdsSeveralImages(fileName);
    if (allFrames) {
        job.frameDelay = kTickDelay;
        job.loopCount = p.loopCount() != Picture::kLoopNotSet ? p.loopCount() : p.playMode() == 1 ? -1 : 0;
        for (Frame *f = p.frames().head(); f; f = f->next) {
            job.frames.push_back(f->bitmap.get());
            job.frameDelays.push_back(f->delay == Frame::kNoDelay ? job.frameDelay : f->delay);
        }
    } else {
        // One frame: the worker saves its own copy of it.
        job.snapshot = p.currentBitmap()->clone();
        if (!job.snapshot) {
            person().messageBox(mainWindowWidget(), BoxKind::Error, QString(), QStringLiteral("Out of memory"));
            return false;
        }
    }
    const bool whole = job.frameCount == 1 || allFrames;
    p.setBusy(true);
    p.frames().setHeld(allFrames);
    if (!fileThread_->queue(std::move(job))) {
        p.setBusy(false);
        p.frames().setHeld(false);
        return false;
    }
    pendingSaves_[p.id()] = {p.history() ? p.history()->state() : 0, whole, std::move(outcome)};
    return true;
}

void Shell::saveFinished(uint64_t pictureId, const QString &fileName, bool saved) {
    auto it = pendingSaves_.find(pictureId);
    if (it == pendingSaves_.end()) return;
    PendingSave done = std::move(it->second);
    pendingSaves_.erase(it);
    if (saved) {
        if (Picture *p = pictures_.find(pictureId)) {
            // Only a written file names the picture: a failed first save
            // leaves it unnamed, so the next Save asks again.
            p->setFileName(fileName);
            commandState_.unwritten.erase(pictureId);
            if (done.whole && p->history()) p->history()->markSaved(*p, done.state);
            setPictureTitle(*p, nullptr);
        }
    }
    if (done.outcome) done.outcome(saved);
}

bool Shell::saveAndWait(Picture &p) {
    std::optional<bool> written;
    if (!savePicture(*this, p, [&written](bool saved) { written = saved; })) return false;
    // The person waits for the file: nothing they do reaches the program
    // until it is written or has failed (its box then shows).
    while (!written) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::ExcludeUserInputEvents);
    return *written;
}

std::vector<Picture *> Shell::openPictures() const {
    std::vector<Picture *> all;
    for (Picture *p = pictures_.head(); p; p = p->next()) all.push_back(p);
    return all;
}

bool Shell::mayClose(const std::vector<Picture *> &closing, bool exiting) {
    const QString title = exiting ? QStringLiteral("Exit") : QStringLiteral("Close");
    for (Picture *p : closing)
        if (p->busy()) {
            person().messageBox(mainWindowWidget(), BoxKind::Information, title,
                                QStringLiteral("%1 is still being saved or changed: wait until it is done.")
                                    .arg(p->fileName()));
            return false;
        }
    std::vector<Picture *> changed;
    QStringList names;
    for (Picture *p : closing)
        if (p->modified()) {
            changed.push_back(p);
            names << p->fileName();
        }
    if (changed.empty()) return true;
    const QString when = exiting ? QStringLiteral("exiting") : QStringLiteral("closing");
    const QString text =
        changed.size() == 1
            ? QStringLiteral("Save the changes to %1 before %2?").arg(names.front(), when)
            : QStringLiteral("Save the changes to these pictures before %1?\n\n%2").arg(when, names.join(QLatin1Char('\n')));
    enum { Save, Discard, Cancel };
    const int answer = person().choose(mainWindowWidget(), title, text,
                                       {QStringLiteral("Save"), QStringLiteral("Discard"), QStringLiteral("Cancel")});
    if (answer == Discard) return true;
    if (answer != Save) return false;
    // Each in turn; the first that is not written keeps them all open.
    for (Picture *p : changed)
        if (!saveAndWait(*p)) return false;
    return true;
}

bool Shell::queueEffect(Picture &p, int command) {
    if (p.busy() || !effectsThread_ || !p.currentBitmap()) return false;
    EffectJob job;
    job.pictureId = p.id();
    job.frameId = p.frames().current()->id;
    job.command = command;
    const effects::EffectRow *row = effects::effectRow(command, options_.effects);
    if (!row) return false;
    job.snapshot = p.currentBitmap()->clone();
    if (!job.snapshot) return false;
    job.applyingText = QString::fromUtf8(row->applyingText);
    // A picture of a depth the effect does not change runs the job all the
    // same (its title says so), and stays as it is.
    if (row->depths & effects::depthBit(p.depth())) job.effect = row->apply;
    p.setBusy(true);
    if (!effectsThread_->queue(std::move(job))) {
        p.setBusy(false);
        return false;
    }
    return true;
}

}  // namespace vendrel
