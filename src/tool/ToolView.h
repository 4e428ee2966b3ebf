#pragma once

#include "Product.h"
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

    // The texts are the product's, which the layers below the tool screen read too.
    static constexpr std::string_view name = Product::name;
    static constexpr std::string_view tagline = Product::tagline;
    static constexpr std::string_view entryHeadline = Product::entryHeadline;
    static constexpr std::string_view entryDetail = Product::entryDetail;
    static constexpr bool showsToolbarOpen = true;
    static constexpr std::string_view openTitle = Product::openTitle;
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
