#pragma once

#include "AppDelegate.h"
#include "Gate.h"
#include "ScriptedDesktop.h"
#include "Workbench.h"

#include <QShowEvent>
#include <QTest>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <stop_token>
#include <vector>

using Paths = std::vector<std::filesystem::path>;
using Batches = std::vector<Paths>;

// Stands in for the workspace view: like the tool screen it registers with
// the workbench whenever it is shown, and it records every list of files it
// is handed, so the tests see exactly what reached the screen and when.
class RecordingWorkspace : public QWidget {
public:
    RecordingWorkspace(Workbench& workbench, Batches& received) : workbench_(workbench), received_(received) {}

protected:
    void showEvent(QShowEvent* event) override
    {
        QWidget::showEvent(event);
        workbench_.registerOpen([this](Paths paths) { received_.push_back(std::move(paths)); });
    }

private:
    Workbench& workbench_;
    Batches& received_;
};

// A delegate with the scripted desktop and the recording workspace, or the
// real workspace view for the tests about what it shows.
struct AppHarness {
    enum class Content { Recording, WorkspaceView };

    explicit AppHarness(Content content = Content::Recording)
        : delegate(std::make_unique<AppDelegate>(
              desktop, content == Content::Recording ? AppDelegate::WorkspaceContent([this](AppDelegate& d) {
                  return new RecordingWorkspace(d.workbench(), received);
              })
                                                     : AppDelegate::WorkspaceContent()))
    {
    }

    ScriptedDesktop desktop;
    Batches received;
    std::unique_ptr<AppDelegate> delegate;
    std::shared_ptr<Gate> gate;

    AppDelegate& app() { return *delegate; }

    void launch(Paths files = {})
    {
        delegate->willFinishLaunching();
        delegate->openURLs(std::move(files));
        delegate->didFinishLaunching();
    }

    // Starts a task that runs until release().
    void makeBusy()
    {
        gate = std::make_shared<Gate>();
        delegate->workbench().perform<int>(
            "Extracting audio",
            [gate = gate](Workbench::Progress, std::stop_token stop) {
                gate->pass(stop);
                return 0;
            },
            [](int) {});
    }
    bool release()
    {
        if (gate)
            gate->open();
        return QTest::qWaitFor([&] { return !delegate->workbench().busy(); });
    }

    ~AppHarness()
    {
        if (gate)
            release();
    }
};
