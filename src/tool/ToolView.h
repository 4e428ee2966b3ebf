#pragma once

#include "ToolModel.h"
#include "platform/desktop/DesktopServices.h"

#include <QWidget>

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

    static constexpr bool showsToolbarOpen = true;
    static constexpr WindowSize windowSize{940, 620};

    static const std::vector<desktop::VideoType>& types() { return desktop::videoTypes(); }

    ToolView(Workbench& workbench, desktop::DesktopServices& desktop, QWidget* parent = nullptr);
    ~ToolView() override;

    ToolModel& model() { return model_; }

    // The control the focus goes to when work ends and the control that had
    // it is gone or disabled: "Start Extraction" when it can be pressed,
    // else the drop zone's open button; null when neither shows.
    QWidget* restingFocus() const;

signals:
    // Controls came or went in a way that may leave Qt's Tab order out of
    // step with the layout.
    void tabStopsChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    ToolModel model_;
    QWidget* screen_;
    QueueCard* queue_;
    SettingsCard* settings_;
    bool resultsShown_ = false;
};
