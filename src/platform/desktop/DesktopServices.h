#pragma once

#include "ActivationToken.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace desktop {

// One kind of video the open panel accepts.
struct VideoType {
    std::string name;      // "MPEG-4 movie"
    std::string mimeType;  // "video/mp4"
    std::string extension; // "mp4"
};

// The open panel's accepted types, in order: MPEG-4 movie, QuickTime movie, M4V.
const std::vector<VideoType>& videoTypes();

// What a panel answered: confirmed is false when the user cancelled; a
// confirmed panel may still report no location.
struct PanelResult {
    bool confirmed = false;
    std::vector<std::filesystem::path> paths;
};

struct FolderPanelOptions {
    std::optional<std::filesystem::path> startFolder;
    std::string message;
    bool canCreateFolders = true;
};

// The desktop services the application uses. The application talks to the
// real desktop through the Qt implementation; tests stand in for the user
// with a scripted one, so no real dialog ever opens under test.
class DesktopServices {
public:
    virtual ~DesktopServices() = default;

    // The system open panel for videos, several at once, limited to videoTypes().
    virtual PanelResult chooseVideos() = 0;
    // A panel that chooses one folder only.
    virtual PanelResult chooseFolder(const FolderPanelOptions& options) = 0;
    // Whether files can be created in the folder (access(2) with W_OK).
    virtual bool isWritableFolder(const std::filesystem::path& folder) = 0;
    // Shows the files selected in the file manager, all in one call.
    virtual void reveal(const std::vector<std::filesystem::path>& files) = 0;
    // Opens a web address in the default browser.
    virtual void openWebAddress(const std::string& address) = 0;
    // The system alert sound.
    virtual void beep() = 0;
    // Asks for the focus for window, brought forward by the caller, on behalf
    // of the launch the token stands for, and ends that launch's feedback.
    virtual void activate(QWidget* window, const ActivationToken& token) = 0;
    // The application's version as the application object reports it, else the build's.
    virtual std::string versionText() = 0;
};

} // namespace desktop
