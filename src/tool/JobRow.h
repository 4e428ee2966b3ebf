#pragma once

#include "TovoCard.h"
#include "Uuid.h"

#include <cstdint>
#include <optional>

class AudioJob;
class ClampedLabel;
class PickerBox;
class ToolModel;

// One queued video: its file name, its issue or duration, its track and a
// Remove button. The row stays bound to its job by id, so the picker writes
// into that very job however the queue around it changes.
class JobRow : public TovoCard {
    Q_OBJECT

public:
    JobRow(const AudioJob& job, ToolModel& model, QWidget* parent = nullptr);

    const Uuid& jobId() const { return jobId_; }

    // Follows a track chosen elsewhere; the rest of a job never changes, so
    // a sync that finds the same track does nothing.
    void sync(const AudioJob& job);

    // What a reader says for the row as a whole: the file name, the issue or
    // the duration, and the track that will be extracted.
    static QString spokenText(const AudioJob& job);

private:
    Uuid jobId_;
    PickerBox* picker_ = nullptr;
    // The track the picker and the spoken name show; none before the first sync.
    std::optional<std::int64_t> shownTrack_;
};
