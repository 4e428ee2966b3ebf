#include "QtDesktopServices.h"

#include "FolderPanel.h"
#include "Product.h"
#include "X11StartupNotification.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <unistd.h>

namespace desktop {

namespace {

// Long enough for a file manager that D-Bus has to start, short enough that a
// dead one does not leave the user without any window.
constexpr int fileManagerTimeoutMs = 2000;

// "*.mov" as "*.[mM][oO][vV]", which matches the extension in any mix of cases.
std::string anyCasePattern(const std::string& extension)
{
    std::string pattern = "*.";
    for (char c : extension) {
        if (c >= 'a' && c <= 'z')
            pattern += std::string{'[', c, static_cast<char>(c - 'a' + 'A'), ']'};
        else
            pattern += c;
    }
    return pattern;
}

bool isUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
        || c == '_' || c == '~';
}

// Relative paths mean nothing to another process, so they are anchored here.
std::filesystem::path absoluteOrAsIs(const std::filesystem::path& path)
{
    std::error_code error;
    auto absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute;
}

std::string fileUri(const std::filesystem::path& path)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    const std::filesystem::path absolute = absoluteOrAsIs(path);
    std::string uri = "file://";
    for (unsigned char c : absolute.native()) {
        if (isUnreserved(c) || c == '/') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 0xF];
        }
    }
    return uri;
}

QString toQString(const std::filesystem::path& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

std::filesystem::path toPath(const QString& localFile)
{
    return std::filesystem::path(QFile::encodeName(localFile).toStdString());
}

// Only local files: the rest of the application opens them with the file system.
std::vector<std::filesystem::path> localPaths(const QList<QUrl>& urls)
{
    std::vector<std::filesystem::path> paths;
    for (const QUrl& url : urls)
        if (url.isLocalFile())
            paths.push_back(toPath(url.toLocalFile()));
    return paths;
}

// Parenting to the active window keeps the panel above the main window; the
// application-wide modality matches how the panels block the whole program.
void prepare(QFileDialog& dialog)
{
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setSupportedSchemes({QStringLiteral("file")});
}

bool openWithSystem(const std::string& url)
{
    return QDesktopServices::openUrl(QUrl::fromEncoded(QByteArray::fromStdString(url)));
}

void showAlert(const std::string& text)
{
    const QString title = QString::fromUtf8(Product::name);
    auto* box = new QMessageBox(QMessageBox::Information, title, QString::fromStdString(text), QMessageBox::Ok,
                                QApplication::activeWindow());
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The text may hold folders the person wants to copy into a file manager or a terminal.
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Not exec(): this may run from a D-Bus reply, where a nested loop has no business.
    box->open();
}

} // namespace

std::vector<std::string> videoNameFilters()
{
    std::string all;
    std::vector<std::string> filters{""};
    for (const VideoType& type : videoTypes()) {
        const std::string pattern = anyCasePattern(type.extension);
        all += (all.empty() ? "" : " ") + pattern;
        filters.push_back(type.name + " (" + pattern + ")");
    }
    filters.front() = "Videos (" + all + ")";
    return filters;
}

std::vector<std::string> fileManagerUris(const std::vector<std::filesystem::path>& files)
{
    std::vector<std::string> uris;
    uris.reserve(files.size());
    for (const auto& file : files)
        uris.push_back(fileUri(file));
    return uris;
}

std::vector<std::filesystem::path> foldersToOpen(const std::vector<std::filesystem::path>& files)
{
    std::vector<std::filesystem::path> folders;
    for (const auto& file : files) {
        auto folder = absoluteOrAsIs(file).parent_path();
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(std::move(folder));
    }
    return folders;
}

bool isWebAddress(const std::string& address)
{
    const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

struct QtDesktopServices::Impl {
    UrlOpener openUrl;
    Alert alert;
    std::string busAddress;
    QString connectionName; // set once a private bus connection was attempted
    // Owns the watchers of unanswered file manager calls, so that a reply
    // arriving after the services are gone finds nobody to call back.
    std::unique_ptr<QObject> pendingCalls = std::make_unique<QObject>();

    ~Impl()
    {
        pendingCalls.reset();
        if (!connectionName.isEmpty())
            QDBusConnection::disconnectFromBus(connectionName);
    }

    QDBusConnection bus()
    {
        if (busAddress.empty())
            return QDBusConnection::sessionBus();
        if (connectionName.isEmpty()) {
            static std::atomic<int> instances{0};
            connectionName = QStringLiteral("tovo-desktop-%1").arg(++instances);
            return QDBusConnection::connectToBus(QString::fromStdString(busAddress), connectionName);
        }
        return QDBusConnection(connectionName);
    }
};

QtDesktopServices::QtDesktopServices() : QtDesktopServices(Options{}) {}

QtDesktopServices::QtDesktopServices(Options options) : impl_(std::make_unique<Impl>())
{
    impl_->openUrl = options.openUrl ? std::move(options.openUrl) : UrlOpener(openWithSystem);
    impl_->alert = options.alert ? std::move(options.alert) : Alert(showAlert);
    impl_->busAddress = std::move(options.sessionBusAddress);
}

QtDesktopServices::~QtDesktopServices() = default;

PanelResult QtDesktopServices::chooseVideos()
{
    QFileDialog dialog(QApplication::activeWindow());
    prepare(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    QStringList filters;
    for (const auto& filter : videoNameFilters())
        filters << QString::fromStdString(filter);
    dialog.setNameFilters(filters);
    // The patterns are for the chooser; the names are for the person.
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);

    PanelResult result;
    result.confirmed = dialog.exec() == QDialog::Accepted;
    if (result.confirmed)
        result.paths = localPaths(dialog.selectedUrls());
    return result;
}

PanelResult QtDesktopServices::chooseFolder(const FolderPanelOptions& options)
{
    const auto configure = [&](QFileDialog& dialog) {
        prepare(dialog);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        // A read-only file chooser is what withholds its "new folder" action.
        dialog.setOption(QFileDialog::ReadOnly, !options.canCreateFolders);
        if (options.startFolder)
            dialog.setDirectory(toQString(*options.startFolder));
    };
    const auto chosen = [](QFileDialog& dialog) {
        PanelResult result{true, {}};
        auto paths = localPaths(dialog.selectedUrls());
        if (!paths.empty())
            result.paths.push_back(std::move(paths.front()));
        return result;
    };

    if (options.message.empty()) {
        QFileDialog dialog(QApplication::activeWindow());
        configure(dialog);
        return dialog.exec() == QDialog::Accepted ? chosen(dialog) : PanelResult{};
    }
    FolderPanel panel(options.message, QApplication::activeWindow());
    panel.setWindowModality(Qt::ApplicationModal);
    configure(*panel.chooser());
    return panel.exec() == QDialog::Accepted ? chosen(*panel.chooser()) : PanelResult{};
}

bool QtDesktopServices::isWritableFolder(const std::filesystem::path& folder)
{
    std::error_code error;
    return std::filesystem::is_directory(folder, error) && ::access(folder.c_str(), W_OK) == 0;
}

void QtDesktopServices::reveal(const std::vector<std::filesystem::path>& files)
{
    if (files.empty())
        return;
    auto openFolders = [openUrl = impl_->openUrl, alert = impl_->alert, folders = foldersToOpen(files)] {
        bool opened = false;
        for (const auto& uri : fileManagerUris(folders))
            opened = openUrl(uri) || opened;
        if (opened)
            return;
        std::string text = "No file manager could show the files. They are in:";
        for (const auto& folder : folders)
            text += "\n" + folder.string();
        alert(text);
    };

    QDBusConnection bus = impl_->bus();
    if (!bus.isConnected()) {
        openFolders();
        return;
    }
    QStringList uris;
    for (const auto& uri : fileManagerUris(files))
        uris << QString::fromStdString(uri);
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("ShowItems"));
    call << uris << QString(); // no startup notification id to hand over

    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, fileManagerTimeoutMs), impl_->pendingCalls.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, impl_->pendingCalls.get(),
                     [openFolders](QDBusPendingCallWatcher* finished) {
                         if (finished->isError())
                             openFolders();
                         finished->deleteLater();
                     });
}

void QtDesktopServices::openWebAddress(const std::string& address)
{
    if (isWebAddress(address))
        impl_->openUrl(address);
}

void QtDesktopServices::beep()
{
    QApplication::beep();
}

void QtDesktopServices::activate(QWidget* window, const ActivationToken& token)
{
    if (!window)
        return;
    const QString platform = QGuiApplication::platformName();
    // Qt's Wayland support hands the compositor the token it finds here with
    // the window's next activation request.
    if (platform.startsWith(QStringLiteral("wayland")) && !token.wayland.empty())
        qputenv("XDG_ACTIVATION_TOKEN", QByteArray::fromStdString(token.wayland));
    if (platform == QStringLiteral("xcb") && !token.x11.empty())
        X11StartupNotification::complete(std::uint32_t(window->winId()), token.x11);
    window->activateWindow();
}

std::string QtDesktopServices::versionText()
{
    const std::string version = QCoreApplication::applicationVersion().toStdString();
    return version.empty() ? std::string(Product::version) : version;
}

} // namespace desktop
