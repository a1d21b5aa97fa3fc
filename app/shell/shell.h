// The program: start-up, the main thread's state (windows, picture list, tool
// state, recent files, worker threads), the command dispatch, what the
// workers report, and shutdown.
#pragma once

#include "animation/player.h"
#include "effects/effect_rows.h"
#include "pictures/picture.h"
#include "pictures/picturehost.h"
#include "pictures/workers.h"
#include "shell/commands/commands.h"
#include "shell/recent.h"
#include "support/person.h"
#include "tools/registry.h"
#include "tools/toolbox.h"
#include "tools/toolstate.h"

#include <QFont>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <map>
#include <functional>
#include <memory>
#include <span>
#include <vector>

class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QWidget;

namespace vendrel {

class ColourWindow;
class MainWindow;
class StatusBar;
class ToolbarWindow;

struct ShellOptions {
    // Workers a few nice steps down; off for tests (VENDREL_FULL_PRIORITY=1
    // does the same).
    bool lowerPriority = true;
    size_t fileStack = Worker::kFileStack;
    size_t effectsStack = Worker::kEffectsStack;
    // Ends the message loop (main() sets it; the tests look at quitRequested()).
    std::function<void()> quit;
    // Told the name of each start-up step as it runs (for tests).
    std::function<void(const char *step)> trace;
    // The work of the file thread, in place of fileThreadWork (for tests
    // that hold a job at a point of their choosing).
    std::function<void(Worker &, Job &)> fileWork;
    // The tools and effects the program offers: its menus, toolbar and
    // commands are made from these rows.
    std::span<const ToolRow> tools = toolRegistry();
    std::span<const effects::EffectRow> effects = effects::effectRegistry();
    // The folders General Help looks for the user guide in; empty: the
    // documentation folder beside the program and the installed one.
    QStringList userGuideFolders;
};

struct NewPictureDefaults {
    int width = 320, height = 240, depth = 24;
};

class FrameStrip;

class Shell : public QObject, public PictureHost, public ToolEnvironment, public WorkerReports {
    Q_OBJECT
public:
    explicit Shell(ShellOptions options = {});
    ~Shell() override;

    // Start-up with the command line (element 0 the program's name); false
    // when a worker thread could not be started (the boxes have been shown).
    bool startUp(const QStringList &arguments);
    // Stops the workers (queued saves finish), destroys the windows, writes
    // the recent-file list.  Idempotent.
    void shutDown();
    // True once the user asked to quit (Exit, F3, closing the toolbar).
    bool quitRequested() const { return quitRequested_; }

    // One dispatch for menu items, accelerators and the context menu.
    void command(int id);
    // Queues a command on the event loop, as the context menu does.
    void postCommand(int id);
    // A tool's toolbar button was pressed.
    void toolbarButton(int tool);

    // The rows of the tools and effects the program offers, and every
    // command's row.
    std::span<const ToolRow> toolRows() const { return options_.tools; }
    std::span<const effects::EffectRow> effectRows() const { return options_.effects; }
    const QStringList &userGuideFolders() const { return options_.userGuideFolders; }
    const std::vector<CommandRow> &commands() const { return commands_; }

    // Jobs for the worker threads (main thread).  A load the user asked for
    // (`remember`) puts the file on the recent files once it has been read.
    bool queueLoad(const QString &fileName, bool remember = false);
    // Told whether a queued save wrote its file.
    using SaveOutcome = std::function<void(bool saved)>;
    // Sets busy and queues a save of the current frame (or of every frame,
    // to a format of several images) under `fileName`; beeps and queues
    // nothing when the picture is busy.  Once the file is written the
    // picture takes its name and is unchanged if the file holds all of it; a
    // failed save changes nothing.
    bool queueSave(Picture &p, const QString &fileName, SaveOutcome outcome = {});
    // Runs the picture's ordinary save (File > Save) and waits for it: true
    // when its file was written.
    bool saveAndWait(Picture &p);
    // Before pictures close or the program ends: a picture still at work
    // stops it; changed ones are named in a question (Save, Discard,
    // Cancel) and saved when asked.  True when they may close.
    bool mayClose(const std::vector<Picture *> &closing, bool exiting);
    // Every open picture, in the list's order.
    std::vector<Picture *> openPictures() const;
    // Sets busy and queues the effect of a command on the current frame.
    bool queueEffect(Picture &p, int command);

    void prepareContextMenu();
    QMenu *contextMenu() const { return contextMenu_.get(); }

    MainWindow *mainWindow() const { return main_.get(); }
    QWidget *mainWindowWidget() const;
    QMdiArea *mdiArea() const override;
    QSize roomForPictures() const override;
    StatusBar *statusBar() const;
    ColourWindow *colourWindow() const { return colour_.get(); }
    ToolbarWindow *toolbar() const { return toolbar_.get(); }
    PictureList &pictures() override { return pictures_; }
    ToolState &tools() { return tools_; }
    ToolBox &toolBox() { return toolBox_; }
    RecentFiles &recent() { return recent_; }
    // The pictures that play and the animation timer.
    Player &player() { return player_; }
    // Writes `pixels` (of the picture's depth and colours: a frame, a sprite
    // sheet) to a file of its own through the file thread, as a save of the
    // picture is written.
    bool queueBitmapSave(Picture &p, const QString &fileName, std::unique_ptr<platform::Bitmap> pixels);
    // The frame strip under the picture windows (the active picture's frames).
    FrameStrip *frameStrip() const { return frameStrip_; }
    NewPictureDefaults &newPictureDefaults() { return newDefaults_; }
    CommandState &commandState() { return commandState_; }
    Worker *fileThread() const { return fileThread_.get(); }
    Worker *effectsThread() const { return effectsThread_.get(); }
    const QStringList &arguments() const { return arguments_; }

    // The picture of the MDI area's current sub-window (also while a tool
    // window has the focus); nullptr if none.
    Picture *activePicture() const;
    // A picture window for a description (see createPictureWindow).
    Picture *createPictureWindow(NewPicture &np, bool *explained = nullptr);

    // What picture windows ask of the program.
    void routeMouse(Picture &p, int x, int y, int event, unsigned keys = 0) override;
    bool shapeInProgress() const override { return tools_.operationInProgress; }
    void pointerMoved(int x, int y) override;
    void showContextMenu(QPoint globalPos) override;
    void captureLost(Picture &p) override;
    QWidget *dialogOwner() const override { return mainWindowWidget(); }
    int lineType() const override { return tools_.lineType; }
    int lineWidth() const override { return tools_.lineWidth; }
    void pictureOpened(Picture &p) override;
    void pictureActivated(Picture &p) override;
    void pictureClosing(Picture &p) override;
    bool pictureMayClose(Picture &p) override { return mayClose({&p}, false); }
    void animationStep(Picture &p) override;

    // Ends the shape in progress on a picture without the user (lost
    // capture or focus, a closing window, Undo), as button 2 would.
    void abandonShape(Picture &p);

    // What tools ask of the program.
    void setCapture(Picture &p, bool on) override;
    void pushStatus(const QString &text) override;
    void popStatus() override;
    bool pictureOpen(uint64_t id) const override { return pictures_.find(id) != nullptr; }
    bool askText(QString &text) override;
    TextFont textFont() const override;
    platform::ClipboardBitmap clipboardBitmap() override;
    bool setClipboardBitmap(const platform::Bitmap &bitmap) override;
    void colourPicked(Picture &p) override;
    // The pointer over the picture's window: the current tool's.
    void showPointer(Picture &p);
    void setPictureTitle(Picture &p, const QString *text);

    // The text tool's font: set at start from the default font, later by the
    // font dialog, which starts from fontDialogStart.
    QFont &mainFont() { return mainFont_; }
    int &mainFontSize() { return mainFontSize_; }
    QFont &fontDialogStart() { return fontDialogStart_; }

    bool colourWindowShown() const { return colourShown_; }
    bool toolbarShown() const { return toolbarShown_; }
    // Shows or hides the window and sets its flag.
    void setColourWindowShown(bool shown);
    void setToolbarShown(bool shown);
    bool mainThreadBusy() const { return mainBusy_; }
    // The Window menu's picture items, as its opening refreshes them.
    void refreshWindowMenu();
    // A box for the user (the workers' warnings), centred on the main window;
    // one at a time, in order.
    void showMessage(BoxKind kind, const QString &text);

    // What the workers report.
    void workerBusy(WorkerKind worker, bool busy) override;
    // A window for the picture of a file read (a box when it cannot be made).
    void pictureLoaded(std::unique_ptr<NewPicture> picture) override;
    void saveFinished(uint64_t pictureId, const QString &fileName, bool saved) override;
    void jobDone(uint64_t pictureId) override;
    void jobTitle(uint64_t pictureId, const std::optional<QString> &text) override;
    void effectDone(std::unique_ptr<EffectResult> result) override;
    void workStarted(const QString &text) override;
    void workProgress(const QString &text) override;
    void workEnded() override;
    void workNotice(const QString &text) override;
    void workMessage(BoxKind kind, const QString &text) override { showMessage(kind, text); }

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void step(const char *name);
    // The steps of start-up, in order.
    bool startWorkers();
    bool startWorker(std::unique_ptr<Worker> &worker, Worker::Which which, size_t stack, const char *name,
                     const char *alsoKnownAs);
    void makeMainWindow();
    void makeToolWindows();
    void placeToolWindows();
    void followMainWindow(QObject *watched, QEvent *e);
    void makeContextMenu();
    void makeFrameStrip();
    void followActiveWindow(QMdiSubWindow *window);
    void showActivePicture();
    // What the frame strip asks for, on the picture it shows.
    void frameStripAction(int action, int frame);
    void watchMainThread();
    void queueCommandLineFiles();
    // The first picture window opened, the last one closed (queued after
    // the window's own events).
    void firstPictureOpened();
    void lastPictureClosed();
    void setMenusForPictures(bool enabled);
    void setMainBusy(bool busy);
    void animationTick();
    void requestQuit();

    ShellOptions options_;
    QStringList arguments_;
    RecentFiles recent_;
    NewPictureDefaults newDefaults_;
    CommandState commandState_;
    ToolState tools_;
    ToolBox toolBox_{options_.tools};
    std::vector<CommandRow> commands_ = commandTable(options_.tools, options_.effects);
    uint64_t capturedPicture_ = 0;  // the picture whose window holds the capture
    // The save under way of each picture that has one: the state it writes,
    // whether the file holds every frame, and who waits for it.
    struct PendingSave {
        History::State state = 0;
        bool whole = true;
        SaveOutcome outcome;
    };
    std::map<uint64_t, PendingSave> pendingSaves_;
    PictureList pictures_;
    std::unique_ptr<Worker> effectsThread_;
    std::unique_ptr<Worker> fileThread_;
    std::unique_ptr<MainWindow> main_;
    std::unique_ptr<ColourWindow> colour_;
    std::unique_ptr<ToolbarWindow> toolbar_;
    std::unique_ptr<QMenu> contextMenu_;
    // The active window's changes of title and of zoom.
    std::vector<QMetaObject::Connection> activeWindowWatch_;
    FrameStrip *frameStrip_ = nullptr;  // in a dock of the main window, which owns it
    // Steps every playing picture on its timer.
    Player player_{[this] { animationTick(); }};
    QFont mainFont_;
    QFont fontDialogStart_;
    int mainFontSize_ = 0;
    int fontResX_ = 0, fontResY_ = 0;
    std::deque<std::pair<BoxKind, QString>> pendingMessages_;
    bool showingMessage_ = false;
    bool colourShown_ = false;
    // The window manager places and decorates the main window after it is
    // shown, so the first placement of the tool windows reads an unsettled
    // geometry: until the user first clicks or types, tool windows that still
    // stand where the program put them are placed again whenever the main
    // window or one of them moves, changes size or gains its frame.
    bool toolPlacesFollow_ = true;
    bool toolPlaceQueued_ = false;
    // Where the program put each tool window: where it was made, then every
    // placement (its inside and its frame).
    std::vector<QPoint> toolbarAsked_, colourAsked_;
    bool toolbarShown_ = true;
    bool mainBusy_ = true;
    bool quitRequested_ = false;
    bool started_ = false;
    bool shutDown_ = false;
};

}  // namespace vendrel
