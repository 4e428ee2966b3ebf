#pragma once

#include "DesktopServices.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace desktop {

// The open panel's name filters: every video type in one default filter, then
// one filter per type. The file choosers match patterns case-sensitively, so
// each letter of an extension is a class of both cases: "*.[mM][oO][vV]".
std::vector<std::string> videoNameFilters();

// file:// URIs for the files, every byte outside the unreserved set
// percent-encoded so names that are not valid UTF-8 survive the trip.
std::vector<std::string> fileManagerUris(const std::vector<std::filesystem::path>& files);

// The distinct folders holding the files, in first-seen order: what opens when
// no file manager can select the files themselves.
std::vector<std::filesystem::path> foldersToOpen(const std::vector<std::filesystem::path>& files);

// Whether the address may be handed to the browser: only http and https with a
// host, because the address comes from settings and must never launch a local
// file or another handler.
bool isWebAddress(const std::string& address);

// The real desktop through Qt. Create it after the QApplication. Panels are
// modal to the whole application and parented to its active window.
class QtDesktopServices final : public DesktopServices {
public:
    // Receives an encoded URL (a web address or a folder's file:// URI);
    // false when nothing on the desktop could open it.
    using UrlOpener = std::function<bool(const std::string& url)>;
    // Tells the person, briefly, what could not be done.
    using Alert = std::function<void(const std::string& text)>;

    // Where reveal() and openWebAddress() reach out. The defaults are the
    // user's session bus, the system URL handler and a message box; tests
    // point them at a private bus and recorders so nothing opens on the desktop.
    struct Options {
        UrlOpener openUrl;             // empty: QDesktopServices::openUrl
        std::string sessionBusAddress; // empty: the user's session bus
        Alert alert;                   // empty: a message box over the active window
    };

    QtDesktopServices();
    explicit QtDesktopServices(Options options);
    ~QtDesktopServices() override;
    QtDesktopServices(const QtDesktopServices&) = delete;
    QtDesktopServices& operator=(const QtDesktopServices&) = delete;

    PanelResult chooseVideos() override;
    // With a message, the panel is a FolderPanel that shows it at its top.
    PanelResult chooseFolder(const FolderPanelOptions& options) override;
    bool isWritableFolder(const std::filesystem::path& folder) override;
    // Asks org.freedesktop.FileManager1 to select all the files in one call
    // without blocking; when there is no session bus or the call fails or
    // times out, opens each containing folder instead, and when not even that
    // works, says where the files are in an alert.
    void reveal(const std::vector<std::filesystem::path>& files) override;
    void openWebAddress(const std::string& address) override;
    void beep() override;
    void activate(QWidget* window, const ActivationToken& token) override;
    std::string versionText() override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace desktop
