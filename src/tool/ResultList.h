#pragma once

#include "ScrollList.h"
#include "Uuid.h"

#include <vector>

class AudioResult;

// The lines of the last extraction, one per result in the engine's order,
// in a box that scrolls once it is 105 pixels tall.
class ResultList : public ScrollList {
    Q_OBJECT

public:
    explicit ResultList(QWidget* parent = nullptr);

    // Rebuilds the lines only when the results are not the ones shown.
    void setResults(const std::vector<AudioResult>& results);

    // The output's file name, or the video's name with the issue or "Cancelled".
    static QString lineText(const AudioResult& result);
    // The line as a reader says it, the outcome in words rather than colour:
    // "clip.m4a — saved", "clip.mov — failed: …", "clip.mov — cancelled".
    static QString spokenText(const AudioResult& result);
    // Orange for a failure, muted for everything else.
    static QColor lineColour(const AudioResult& result);

    // The room between the list's edge, where its focus ring runs, and its lines.
    static constexpr int ringClearance = 8;

private:
    std::vector<Uuid> shown_;
};
