#pragma once

#include "AudioJob.h"
#include "AudioResult.h"
#include "AudioSettings.h"
#include "Workbench.h"
#include "platform/desktop/DesktopServices.h"

#include <QObject>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

// The extraction screen's state and actions, apart from any widget so that
// tests can drive it without drawing. Main thread only.
class ToolModel : public QObject {
    Q_OBJECT

public:
    ToolModel(Workbench& workbench, desktop::DesktopServices& desktop, QObject* parent = nullptr);

    const std::vector<AudioJob>& jobs() const { return jobs_; }
    const std::vector<AudioResult>& results() const { return results_; }
    const AudioSettings& settings() const { return settings_; }
    const std::optional<std::filesystem::path>& folder() const { return folder_; }

    bool queueEmpty() const { return jobs_.empty(); }
    // Changes whenever jobs are added or removed (not when a track is
    // chosen), so a view can tell in one step whether its rows still match.
    std::uint64_t queueVersion() const { return queueVersion_; }
    std::int64_t savedCount() const;
    std::int64_t failedCount() const;
    std::vector<std::filesystem::path> revealableOutputs() const;
    bool isPcmFormat() const;
    bool busy() const { return workbench_.busy(); }

    bool canStart() const;
    bool canReveal() const;

    // Called each time the screen is shown, so that opened files come here.
    void appeared();
    void importFiles(std::vector<std::filesystem::path> paths);
    // The queue holds still while a task runs: these three do nothing then.
    void removeJob(const Uuid& id);
    void clear();
    void chooseTrack(const Uuid& jobId, std::int64_t position);

    void setKind(AudioKind kind);
    void setQuality(AudioQuality quality);
    void setRate(std::int64_t rate);
    void setBits(std::int64_t bits);
    // A target in LUFS for every output, or none to keep each video's level.
    void setLoudness(std::optional<double> integrated);

    void chooseFolder();
    void resetFolder();

    void start();
    void reveal();

signals:
    // Any of the state or the queries above may now answer differently,
    // including busy() and the enable rules that follow it.
    void changed();

private:
    // What a folder panel settled on: nothing when the person cancelled, else
    // the folder (absent when the panel reported none).
    using FolderAnswer = std::optional<std::optional<std::filesystem::path>>;

    // Asks for a folder when the videos' own folder cannot take the files;
    // false when the user declined.
    bool ensureWritableDestination();
    // Shows the folder panel until the files can be written where it points,
    // saying so when they can't, or until the person cancels. Where the files
    // go when the panel reports no folder is fallback; absent, such an
    // answer is taken as it is.
    FolderAnswer askForWritableFolder(desktop::FolderPanelOptions options,
                                      const std::optional<std::filesystem::path>& fallback);

    std::optional<std::filesystem::path> besideUnwritable(const std::filesystem::path& folder);

    Workbench& workbench_;
    desktop::DesktopServices& desktop_;
    std::vector<AudioJob> jobs_;
    std::uint64_t queueVersion_ = 0;
    std::vector<AudioResult> results_;
    AudioSettings settings_;
    std::optional<std::filesystem::path> folder_;
};
