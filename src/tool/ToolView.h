#pragma once

#include "ToolModel.h"
#include "platform/desktop/DesktopServices.h"

#include <QWidget>

#include <string_view>
#include <vector>

class QueueCard;
class SettingsCard;

// The extraction screen: the queue card on the left, the output settings and
// results on the right, drawn from its ToolModel and redrawn whenever the
// model changes. Its static members describe the tool to the window and the
// entry screen.
class ToolView : public QWidget {
    Q_OBJECT

public:
    struct WindowSize {
        double width;
        double height;
    };

    static constexpr std::string_view name = "TovoExtract";
    static constexpr std::string_view tagline = "Pull audio from video.";
    static constexpr std::string_view entryHeadline = "Take the audio.";
    static constexpr std::string_view entryDetail = "Save the audio from your videos as M4A, WAV or AIFF.";
    static constexpr bool showsToolbarOpen = true;
    static constexpr std::string_view openTitle = "Open Videos…";
    static constexpr WindowSize windowSize{940, 620};

    static const std::vector<desktop::VideoType>& types() { return desktop::videoTypes(); }

    ToolView(Workbench& workbench, desktop::DesktopServices& desktop, QWidget* parent = nullptr);
    ~ToolView() override;

    ToolModel& model() { return model_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    ToolModel model_;
    QWidget* screen_;
    QueueCard* queue_;
    SettingsCard* settings_;
};
