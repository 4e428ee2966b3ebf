#include "TovoApplication.h"

#include "AppDelegate.h"
#include "InstanceMessage.h"
#include "LaunchArguments.h"
#include "RuntimeFolder.h"
#include "SingleInstance.h"
#include "Product.h"
#include "TovoAccessible.h"
#include "TovoStyle.h"
#include "TovoTheme.h"
#include "platform/desktop/QtDesktopServices.h"

#include <QApplication>
#include <QTimer>

#include <filesystem>
#include <system_error>

namespace {

std::filesystem::path workingFolder()
{
    std::error_code error;
    auto folder = std::filesystem::current_path(error);
    return error ? std::filesystem::path("/") : folder;
}

} // namespace

void TovoApplication::configure(QApplication& application)
{
    application.setApplicationName(QString::fromUtf8(Product::name));
    application.setApplicationVersion(QString::fromUtf8(Product::version));
    application.setOrganizationName(QStringLiteral("Tovo"));
    application.setOrganizationDomain(QStringLiteral("tovotools.com"));
    // Matches the .desktop file, so the window manager puts our windows
    // under the launcher's icon.
    application.setDesktopFileName(QStringLiteral("tovoextract"));
    application.setWindowIcon(TovoStyle::appIcon());
    TovoTheme::apply(application);
    TovoAccessible::install();
}

int TovoApplication::main(int argc, char** argv)
{
    // Before Qt starts: on X11 it takes the launch's id out of the environment.
    auto token = desktop::ActivationToken::fromEnvironment();
    QApplication application(argc, argv);
    configure(application);

    // Qt has taken its own options out of argv by now.
    auto files = LaunchArguments::files(argc, argv, workingFolder());
    SingleInstance instance(RuntimeFolder::forCurrentUser());
    const auto role = instance.claim(files.empty() ? InstanceMessage::reopen(std::move(token))
                                                   : InstanceMessage::open(files, std::move(token)));
    if (role == SingleInstance::Role::HandedOver)
        return 0;

    desktop::QtDesktopServices desktop;
    AppDelegate delegate(desktop);
    if (InstanceServer* server = instance.server())
        QObject::connect(server, &InstanceServer::received, &delegate, &AppDelegate::handOver);

    delegate.willFinishLaunching();
    delegate.openURLs(std::move(files));
    // Launching has finished once the event loop turns: the welcome window
    // is on screen by then, and whatever later launches sent meanwhile has
    // joined the command line's files.
    QTimer::singleShot(0, &delegate, &AppDelegate::didFinishLaunching);
    return application.exec();
}
