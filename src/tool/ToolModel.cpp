#include "ToolModel.h"

#include "OutputFormat.h"

#include "ExtractEngine.h"
#include "OutputDescription.h"
#include "ToolError.h"

#include <QPointer>

#include <algorithm>
#include <string>

namespace {

std::string cannotWrite(const std::filesystem::path& folder)
{
    const auto name = folder.filename().empty() ? folder.string() : folder.filename().string();
    return "The folder “" + name + "” can’t be written to. Choose another folder for the extracted files.";
}

} // namespace

// Where a panel that must not offer a folder opens: in the nearest folder above
// it that can take the files, else wherever the panel opens by itself. Opened
// at the folder, the panel's own choice would be the folder just refused.
std::optional<std::filesystem::path> ToolModel::besideUnwritable(const std::filesystem::path& folder)
{
    for (auto above = folder.parent_path(); !above.empty(); above = above.parent_path()) {
        if (desktop_.isWritableFolder(above))
            return above;
        if (above == above.root_path())
            break;
    }
    return std::nullopt;
}

ToolModel::ToolModel(Workbench& workbench, desktop::DesktopServices& desktop, QObject* parent)
    : QObject(parent), workbench_(workbench), desktop_(desktop)
{
    // Every change of busy comes with a sheet change, and busy gates the enable rules.
    connect(&workbench_, &Workbench::sheetChanged, this, &ToolModel::changed);
}

std::int64_t ToolModel::savedCount() const
{
    return std::ranges::count_if(results_, [](const AudioResult& result) { return result.output.has_value(); });
}

std::int64_t ToolModel::failedCount() const
{
    return std::ranges::count_if(results_, [](const AudioResult& result) { return result.issue.has_value(); });
}

std::vector<std::filesystem::path> ToolModel::revealableOutputs() const
{
    std::vector<std::filesystem::path> outputs;
    for (const auto& result : results_)
        if (result.output)
            outputs.push_back(*result.output);
    return outputs;
}

bool ToolModel::isPcmFormat() const
{
    return outputFormat(settings_.kind).lossless();
}

bool ToolModel::canStart() const
{
    return !busy() && !jobs_.empty();
}

bool ToolModel::canReveal() const
{
    return !busy() && std::ranges::any_of(results_, [](const AudioResult& result) { return result.output.has_value(); });
}

void ToolModel::appeared()
{
    // The workbench can outlive this screen; a handler left behind must not reach a destroyed model.
    workbench_.registerOpen([model = QPointer<ToolModel>(this)](std::vector<std::filesystem::path> paths) {
        if (model)
            model->importFiles(std::move(paths));
    });
}

void ToolModel::importFiles(std::vector<std::filesystem::path> paths)
{
    if (workbench_.busy())
        return;
    workbench_.perform<std::vector<AudioJob>>(
        "Inspecting videos",
        [paths = std::move(paths)](const Workbench::Progress& progress, std::stop_token stop) {
            std::vector<AudioJob> inspected;
            const auto count = static_cast<double>(paths.size());
            for (std::size_t i = 0; i < paths.size(); ++i) {
                if (stop.stop_requested())
                    throw CancellationError();
                progress(static_cast<double>(i) / count, paths[i].filename().string());
                inspected.push_back(ExtractEngine::inspect(paths[i], stop));
            }
            // A stop during the last file would otherwise queue it with the
            // cancellation as its issue.
            if (stop.stop_requested())
                throw CancellationError();
            return inspected;
        },
        // The workbench may outlive this screen, so its completions hold the model weakly.
        [self = QPointer(this)](std::vector<AudioJob> inspected) {
            if (!self)
                return;
            self->jobs_.insert(self->jobs_.end(), std::make_move_iterator(inspected.begin()),
                               std::make_move_iterator(inspected.end()));
            ++self->queueVersion_;
            emit self->changed();
        });
}

void ToolModel::removeJob(const Uuid& id)
{
    if (busy())
        return;
    std::erase_if(jobs_, [&](const AudioJob& job) { return job.id() == id; });
    ++queueVersion_;
    emit changed();
}

void ToolModel::clear()
{
    if (busy())
        return;
    jobs_.clear();
    results_.clear();
    ++queueVersion_;
    emit changed();
}

void ToolModel::chooseTrack(const Uuid& jobId, std::int64_t position)
{
    if (busy())
        return;
    for (auto& job : jobs_) {
        if (job.id() != jobId)
            continue;
        if (position < 0 || position >= static_cast<std::int64_t>(job.tracks.size()))
            return;
        job.track = position;
        emit changed();
        return;
    }
}

void ToolModel::setKind(AudioKind kind)
{
    settings_.kind = kind;
    emit changed();
}

void ToolModel::setQuality(AudioQuality quality)
{
    // Only a change applies a preset, so the first settings and any rate or
    // depth picked by hand survive re-picking the same quality.
    if (quality == settings_.quality)
        return;
    applyPreset(settings_, quality);
    emit changed();
}

void ToolModel::setRate(std::int64_t rate)
{
    settings_.rate = rate;
    emit changed();
}

void ToolModel::setBits(std::int64_t bits)
{
    settings_.bits = bits;
    emit changed();
}

void ToolModel::setLoudness(std::optional<double> integrated)
{
    const std::optional<double> current =
        settings_.loudness ? std::optional(settings_.loudness->integrated) : std::nullopt;
    if (integrated == current)
        return;
    settings_.loudness = integrated ? std::optional(LoudnessTarget{*integrated}) : std::nullopt;
    emit changed();
}

void ToolModel::chooseFolder()
{
    // The source folders are checked when the extraction starts.
    auto answer = askForWritableFolder(desktop::FolderPanelOptions{std::nullopt, "", true}, std::nullopt);
    if (!answer)
        return;
    folder_ = *answer;
    emit changed();
}

void ToolModel::resetFolder()
{
    folder_.reset();
    emit changed();
}

bool ToolModel::ensureWritableDestination()
{
    if (folder_)
        return true;
    // Jobs with an issue are skipped by the extraction, so their folders never matter.
    auto first = std::ranges::find_if(jobs_, [](const AudioJob& job) { return !job.issue; });
    if (first == jobs_.end())
        return true;
    auto source = first->url().parent_path();
    if (desktop_.isWritableFolder(source))
        return true;
    auto answer = askForWritableFolder(desktop::FolderPanelOptions{besideUnwritable(source), cannotWrite(source), false},
                                       source);
    if (!answer)
        return false;
    folder_ = *answer;
    emit changed();
    return true;
}

ToolModel::FolderAnswer ToolModel::askForWritableFolder(desktop::FolderPanelOptions options,
                                                        const std::optional<std::filesystem::path>& fallback)
{
    for (;;) {
        auto answer = desktop_.chooseFolder(options);
        if (!answer.confirmed)
            return std::nullopt;
        std::optional<std::filesystem::path> chosen;
        if (!answer.paths.empty())
            chosen = answer.paths.front();
        const auto destination = chosen ? chosen : fallback;
        // Every job would fail one after the other in a folder that can't take them.
        if (!destination || desktop_.isWritableFolder(*destination))
            return chosen;
        options.startFolder = besideUnwritable(*destination);
        options.message = cannotWrite(*destination);
    }
}

void ToolModel::start()
{
    // Checked first: emptying the results below must not happen for a run the
    // workbench would drop.
    if (workbench_.busy())
        return;
    auto jobs = jobs_;
    auto settings = settings_;
    if (!ensureWritableDestination())
        return;
    auto folder = folder_;

    results_.clear();
    emit changed();
    workbench_.perform<std::vector<AudioResult>>(
        "Extracting audio",
        [jobs = std::move(jobs), settings, folder = std::move(folder)](const Workbench::Progress& progress,
                                                                       std::stop_token stop) {
            return ExtractEngine::batch(jobs, settings, folder, progress, std::move(stop));
        },
        [self = QPointer(this)](std::vector<AudioResult> results) {
            if (!self)
                return;
            self->results_ = std::move(results);
            emit self->changed();
        });
}

void ToolModel::reveal()
{
    auto outputs = revealableOutputs();
    if (!outputs.empty())
        desktop_.reveal(outputs);
}
