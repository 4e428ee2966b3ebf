#include "AppMenus.h"

#include "Product.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QWidget>

#include <cstring>

namespace {

// Edit items go to whichever widget has the keyboard focus, if it has the
// matching slot (line and text edits, spin boxes, ...); elsewhere they do nothing.
std::function<void()> toFocusWidget(const char* slot)
{
    return [slot] {
        QWidget* focus = QApplication::focusWidget();
        if (!focus)
            return;
        const QByteArray signature = QByteArray(slot) + "()";
        if (focus->metaObject()->indexOfMethod(signature.constData()) >= 0)
            QMetaObject::invokeMethod(focus, slot);
    };
}

void closeActiveWindow()
{
    if (QWidget* window = QApplication::activeWindow())
        window->close();
}

void minimiseActiveWindow()
{
    if (QWidget* window = QApplication::activeWindow())
        window->showMinimized();
}

// Hiding the application: this desktop has no hidden state for a whole
// application, and a window hidden outright could only come back through a
// new launch, so every window goes to the taskbar instead.
void minimiseEverything()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isWindow() && widget->isVisible() && !(widget->windowType() == Qt::Popup))
            widget->showMinimized();
}

} // namespace

AppMenus::AppMenus(Targets targets, QObject* parent) : QObject(parent), targets_(std::move(targets))
{
    const QString name = QString::fromUtf8(Product::name);
    const auto call = [](const std::function<void()>& target) {
        return [&target] {
            if (target)
                target();
        };
    };

    // "&" marks each title's mnemonic: Alt and that letter open the menu or choose the item.
    QMenu* application = addMenu(QStringLiteral("&") + name);
    addItem(application, tr("&About %1").arg(name), "showAbout", 0, call(targets_.showAbout));
    application->addSeparator();
    addItem(application, tr("&Hide %1").arg(name), "hide", Qt::Key_H, minimiseEverything);
    addItem(application, tr("&Quit %1").arg(name), "terminate", Qt::Key_Q, call(targets_.terminate));

    QMenu* file = addMenu(tr("&File"));
    addItem(file, tr("&Open…"), "openFiles", Qt::Key_O, call(targets_.openFiles));
    addItem(file, tr("&Close Window"), "performClose", Qt::Key_W, closeActiveWindow);

    QMenu* edit = addMenu(tr("&Edit"));
    addItem(edit, tr("Cu&t"), "cut", Qt::Key_X, toFocusWidget("cut"));
    addItem(edit, tr("&Copy"), "copy", Qt::Key_C, toFocusWidget("copy"));
    addItem(edit, tr("&Paste"), "paste", Qt::Key_V, toFocusWidget("paste"));
    addItem(edit, tr("Select &All"), "selectAll", Qt::Key_A, toFocusWidget("selectAll"));

    QMenu* window = addMenu(tr("&Window"));
    addItem(window, tr("Mi&nimize"), "performMiniaturize", Qt::Key_M, minimiseActiveWindow);
    addItem(window, QStringLiteral("&") + name, "showMain", 0, call(targets_.showMain));
    addItem(window, tr("&Welcome Screen"), "presentWelcome", 0, call(targets_.presentWelcome));
    windowListStart_ = window->addSeparator();
    windowListStart_->setVisible(false);
    connect(window, &QMenu::aboutToShow, this, &AppMenus::updateWindowList);
}

AppMenus::~AppMenus() = default;

QMenu* AppMenus::addMenu(const QString& title)
{
    // Parentless, so the menus outlive any one window that shows them.
    auto menu = std::make_unique<QMenu>(title);
    menuList_.push_back(menu.get());
    owned_.push_back(std::move(menu));
    return menuList_.back();
}

QAction* AppMenus::addItem(QMenu* menu, const QString& title, const char* name, int key, std::function<void()> run)
{
    QAction* item = menu->addAction(title);
    item->setObjectName(QString::fromLatin1(name));
    if (key)
        item->setShortcut(QKeySequence(Qt::CTRL | Qt::Key(key)));
    connect(item, &QAction::triggered, this, [run = std::move(run)] { run(); });
    items_.push_back(item);
    return item;
}

QAction* AppMenus::action(const char* name) const
{
    for (QAction* item : items_)
        if (item->objectName() == QLatin1String(name))
            return item;
    return nullptr;
}

QMenuBar* AppMenus::createMenuBar(QWidget* window) const
{
    auto* bar = new QMenuBar(window);
    for (QMenu* menu : menuList_)
        bar->addMenu(menu);
    // The bar answers its menus' mnemonics itself; F10 opens its first menu,
    // from where the arrow keys go on.
    auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), bar, [bar] {
        if (!bar->actions().isEmpty())
            bar->setActiveAction(bar->actions().front());
    });
    f10->setContext(Qt::WindowShortcut);
    return bar;
}

void AppMenus::addShortcuts(QWidget* window) const
{
    for (QAction* item : items_)
        if (!item->shortcut().isEmpty())
            window->addAction(item);
}

void AppMenus::addContextMenu(QWidget* window) const
{
    const auto everyMenu = [this, window](const QPoint& at) {
        auto* menu = new QMenu(window);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        for (QMenu* submenu : menuList_)
            menu->addMenu(submenu);
        menu->popup(window->mapToGlobal(at));
    };
    window->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(window, &QWidget::customContextMenuRequested, window, everyMenu);

    // Without a bar the keys a bar answers open the same menus at the
    // window's top corner: F10 all of them, a menu's mnemonic that menu.
    const QPoint corner(8, 8);
    new QShortcut(QKeySequence(Qt::Key_F10), window, [everyMenu, corner] { everyMenu(corner); });
    for (QMenu* menu : menuList_) {
        const QKeySequence mnemonic = QKeySequence::mnemonic(menu->title());
        if (mnemonic.isEmpty())
            continue;
        new QShortcut(mnemonic, window, [menu, window, corner] { menu->popup(window->mapToGlobal(corner)); });
    }
}

void AppMenus::updateWindowList()
{
    for (QAction* entry : windowList_)
        delete entry;
    windowList_.clear();

    const auto windows = targets_.windows ? targets_.windows() : std::vector<std::pair<QString, QWidget*>>{};
    QMenu* menu = windowMenu();
    for (const auto& [name, window] : windows) {
        // A window's name is shown as it is: an "&" in it marks no mnemonic.
        QAction* entry = menu->addAction(QString(name).replace(QLatin1Char('&'), QStringLiteral("&&")));
        entry->setCheckable(true);
        entry->setChecked(window == QApplication::activeWindow());
        const QPointer<QWidget> target(window);
        connect(entry, &QAction::triggered, this, [target] {
            if (!target)
                return;
            if (target->isMinimized())
                target->showNormal();
            else
                target->show();
            target->raise();
            target->activateWindow();
        });
        windowList_.push_back(entry);
    }
    windowListStart_->setVisible(!windows.empty());
}
