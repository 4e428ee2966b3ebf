#include "AppDelegate.h"

#include "AboutWindow.h"
#include "TovoAccessible.h"
#include "InstanceMessage.h"
#include "Product.h"
#include "WelcomeState.h"
#include "WelcomeView.h"
#include "Workbench.h"
#include "WorkspaceView.h"
#include "WorkspaceWindow.h"
#include "platform/desktop/DesktopServices.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QStyle>

namespace {

QWidget* workspaceView(AppDelegate& delegate)
{
    auto* view = new WorkspaceView(delegate.workbench(), delegate.desktop());
    QObject::connect(view, &WorkspaceView::aboutRequested, &delegate, &AppDelegate::showAbout);
    QObject::connect(&delegate, &AppDelegate::busyRefused, view, &WorkspaceView::presentSheet);
    return view;
}

} // namespace

AppDelegate::AppDelegate(desktop::DesktopServices& desktop, WorkspaceContent content, QObject* parent)
    : QObject(parent),
      desktop_(desktop),
      content_(content ? std::move(content) : WorkspaceContent(workspaceView)),
      workbench_(std::make_unique<Workbench>(desktop)),
      welcomeState_(std::make_unique<WelcomeState>())
{
    // The menus and the callbacks handed to the views hold the delegate
    // weakly: should one outlive it, it does nothing.
    const QPointer<AppDelegate> self(this);
    const auto later = [self](void (AppDelegate::*act)()) {
        return [self, act] {
            if (self)
                (self.data()->*act)();
        };
    };
    menus_ = std::make_unique<AppMenus>(AppMenus::Targets{
        later(&AppDelegate::showAbout),
        later(&AppDelegate::openFiles),
        later(&AppDelegate::showMain),
        later(&AppDelegate::presentWelcome),
        later(&AppDelegate::terminate),
        [self] { return self ? self->windowList() : std::vector<std::pair<QString, QWidget*>>{}; },
    });
    connect(workbench_.get(), &Workbench::sheetChanged, this, &AppDelegate::deliverHandOversLater);
    qApp->installEventFilter(this);
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::willFinishLaunching()
{
    presentWelcome();
}

void AppDelegate::didFinishLaunching()
{
    welcomeState_->setReady(true);
    if (!pending_.empty()) {
        auto paths = std::exchange(pending_, {});
        showWorkspace();
        workbench_->open(std::move(paths));
    } else {
        presentWelcome();
    }
}

void AppDelegate::openURLs(Paths paths)
{
    if (paths.empty())
        return;
    if (!welcomeState_->isReady()) {
        pending_.insert(pending_.end(), std::make_move_iterator(paths.begin()), std::make_move_iterator(paths.end()));
        return;
    }
    showWorkspace();
    workbench_->open(std::move(paths));
}

void AppDelegate::reopen(bool hasVisibleWindows)
{
    if (hasVisibleWindows) {
        // Elsewhere the desktop brings a relaunched application forward by
        // itself; here the second launch only reaches us through the socket,
        // so we do it: the window the user was in, else any window showing.
        QWidget* front = QApplication::activeWindow();
        if (!front) {
            const auto windows = openWindows();
            for (QWidget* window : windows)
                if (!window->isMinimized())
                    front = window;
        }
        if (front)
            bringForward(front);
        return;
    }
    if (main_)
        showWorkspace();
    else
        presentWelcome();
}

void AppDelegate::handOver(const InstanceMessage& message)
{
    if (message.kind() == InstanceMessage::Kind::Open && welcomeState_->isReady()) {
        const auto& paths = message.paths();
        handedOver_.insert(handedOver_.end(), paths.begin(), paths.end());
        deliverHandOvers();
        // Still waiting: the window with the panel or the sheet comes forward, so the person sees why.
        if (!handedOver_.empty())
            reopen(true);
    } else if (message.kind() == InstanceMessage::Kind::Open) {
        openURLs(message.paths());
    } else if (welcomeState_->isReady()) {
        reopen();
    }
    // A reopen while still launching needs nothing more: the welcome window is
    // already coming up.
    QWidget* front = QApplication::activeModalWidget();
    if (!front)
        front = front_ ? front_.data() : welcome_.get();
    if (front)
        desktop_.activate(front, message.token());
}

void AppDelegate::deliverHandOvers()
{
    // Files imported under an open panel or sheet would start a task that
    // the panel's own action then finds in its way.
    if (handedOver_.empty() || QApplication::activeModalWidget() || workbench_->sheet())
        return;
    openURLs(std::exchange(handedOver_, {}));
}

void AppDelegate::deliverHandOversLater()
{
    // After the turn that closed the panel or cleared the sheet, whose own
    // caller may still have work to do.
    if (!handedOver_.empty())
        QMetaObject::invokeMethod(this, &AppDelegate::deliverHandOvers, Qt::QueuedConnection);
}

bool AppDelegate::shouldTerminate()
{
    if (!workbench_->busy())
        return true;
    refuseWhileBusy();
    return false;
}

bool AppDelegate::windowShouldClose(QWidget* window)
{
    if (window != main_.get() || !workbench_->busy())
        return true;
    refuseWhileBusy();
    return false;
}

void AppDelegate::refuseWhileBusy()
{
    desktop_.beep();
    if (!main_)
        return;
    // The alert sound is often silent on this desktop, so the refusal shows
    // too: a window out of sight asks for attention (asked before it comes
    // forward, since an active window cannot), and the sheet that is the
    // reason takes the focus and lights up.
    QApplication::alert(main_.get());
    bringForward(main_.get());
    emit busyRefused();
}

void AppDelegate::showAbout()
{
    if (!about_) {
        about_ = std::make_unique<AboutWindow>(desktop_);
        menus_->addShortcuts(about_.get());
    }
    about_->showAbout();
}

void AppDelegate::openFiles()
{
    auto paths = workbench_->pickURLs();
    if (!paths)
        return;
    showWorkspace();
    workbench_->open(std::move(*paths));
}

void AppDelegate::showMain()
{
    showWorkspace();
}

void AppDelegate::presentWelcome()
{
    if (welcome_) {
        bringForward(welcome_.get());
        return;
    }
    const QPointer<AppDelegate> self(this);
    auto view = std::make_unique<WelcomeView>(
        *welcomeState_, desktop_, version(),
        [self] {
            if (!self)
                return;
            if (auto paths = self->workbench_->pickURLs()) {
                self->showWorkspace();
                self->workbench_->open(std::move(*paths));
            }
        },
        [self] {
            if (self)
                self->showWorkspace();
        },
        [self](Paths paths) {
            if (!self)
                return;
            self->showWorkspace();
            self->workbench_->open(std::move(paths));
        });
    view->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                         | Qt::WindowMinimizeButtonHint);
    view->setWindowTitle(QString::fromUtf8(Product::name));
    // The title is not shown; a reader tells this window from the workspace by its name.
    TovoAccessible::setRole(view.get(), QAccessible::Window);
    view->setAccessibleName(tr("Welcome to %1").arg(QString::fromUtf8(Product::name)));
    menus_->addShortcuts(view.get());
    menus_->addContextMenu(view.get());
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        view->setGeometry(QStyle::alignedRect(view->layoutDirection(), Qt::AlignCenter, view->size(),
                                              screen->availableGeometry()));
    welcome_ = std::move(view);
    bringForward(welcome_.get());
}

void AppDelegate::terminate()
{
    if (shouldTerminate())
        QCoreApplication::quit();
}

WorkspaceWindow* AppDelegate::workspaceWindow()
{
    if (main_)
        return main_.get();
    const QPointer<AppDelegate> self(this);
    auto window = std::make_unique<WorkspaceWindow>(content_(*this), menus_->createMenuBar(nullptr), [self, this] {
        return !self || windowShouldClose(main_.get());
    });
    menus_->addShortcuts(window.get());
    window->restoreFrame();
    main_ = std::move(window);
    return main_.get();
}

QString AppDelegate::version() const
{
    const QString text = QString::fromStdString(desktop_.versionText()).trimmed();
    return text.isEmpty() ? QString::fromUtf8(Product::version) : text;
}

std::vector<QWidget*> AppDelegate::openWindows() const
{
    std::vector<QWidget*> windows;
    for (QWidget* window : {static_cast<QWidget*>(main_.get()), static_cast<QWidget*>(welcome_.get()),
                            static_cast<QWidget*>(about_.get())})
        if (window && window->isVisible())
            windows.push_back(window);
    return windows;
}

std::vector<std::pair<QString, QWidget*>> AppDelegate::windowList() const
{
    std::vector<std::pair<QString, QWidget*>> list;
    for (QWidget* window : openWindows()) {
        // The welcome window bears the tool's name like the workspace window;
        // the list calls it by the item that brings it back, so the two can
        // be told apart.
        const QString name =
            window == welcome_.get() ? menus_->action("presentWelcome")->iconText() : window->windowTitle();
        list.emplace_back(name, window);
    }
    return list;
}

bool AppDelegate::hasVisibleWindows() const
{
    for (QWidget* window : openWindows())
        if (!window->isMinimized())
            return true;
    return false;
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Quit && watched == qApp && !shouldTerminate()) {
        event->ignore();
        return true;
    }
    // A modal panel closing: a window hides.
    if (event->type() == QEvent::Hide && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow())
        deliverHandOversLater();
    return QObject::eventFilter(watched, event);
}

void AppDelegate::showWorkspace()
{
    bringForward(workspaceWindow());
    if (welcome_)
        welcome_->hide();
}

void AppDelegate::bringForward(QWidget* window)
{
    front_ = window;
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->raise();
    window->activateWindow();
}
