#pragma once

#include "Gate.h"
#include "ScriptedDesktop.h"
#include "ToolError.h"
#include "WorkSheetPanel.h"
#include "Workbench.h"
#include "WorkspaceView.h"

#include <QApplication>
#include <QTest>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

using Paths = std::vector<std::filesystem::path>;

// A workspace window over its own workbench, shown (unless asked not to),
// with the opened files recorded.
struct Workspace {
    explicit Workspace(bool shown = true) : workbench(desktop), view(workbench, desktop)
    {
        view.resize(940, 620);
        if (shown)
            show();
    }
    void show()
    {
        view.show();
        view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        // After showing, so this replaces whatever the tool screen registered.
        workbench.registerOpen([this](Paths files) { opened.push_back(std::move(files)); });
    }
    ~Workspace()
    {
        // Lets a held operation end, so that no test leaves a task behind.
        if (auto cancel = workbench.cancel())
            (*cancel)();
        notice.open();
    }

    // Starts an operation that reports progress (when given) and then holds
    // until it is cancelled, and stops only once the test lets it notice.
    void hold(std::optional<double> fraction = {}, std::string message = {})
    {
        workbench.perform<int>(
            "Extracting audio",
            [this, fraction, message](Workbench::Progress progress, std::stop_token stop) {
                {
                    std::lock_guard lock(tokenMutex);
                    token = stop;
                }
                if (fraction || !message.empty())
                    progress(fraction, message);
                Gate never;
                never.pass(stop);
                stopped = true;
                notice.pass();
                throw CancellationError();
                return 0;
            },
            [](int) {});
    }

    // Whether the held operation has started and been asked to stop; the
    // token answers at once, without waiting for the operation to notice.
    bool started()
    {
        std::lock_guard lock(tokenMutex);
        return token.has_value();
    }
    bool stopRequested()
    {
        std::lock_guard lock(tokenMutex);
        return token && token->stop_requested();
    }

    WorkSheetPanel* panel() const
    {
        WorkSheetPanel* panel = view.sheetPanel();
        return panel != nullptr && panel->isVisible() ? panel : nullptr;
    }
    template <typename T>
    T* part(const char* name) const
    {
        WorkSheetPanel* shown = panel();
        return shown ? shown->findChild<T*>(name) : nullptr;
    }
    // Whether the keyboard focus is on one of the sheet's controls.
    bool sheetHasFocus() const
    {
        return panel() && panel()->isAncestorOf(QApplication::focusWidget());
    }

    // The operation's gate and flag outlive the workbench, which waits for the operation.
    ScriptedDesktop desktop;
    Gate notice;
    std::atomic<bool> stopped = false;
    std::mutex tokenMutex;
    std::optional<std::stop_token> token;
    std::vector<Paths> opened;
    Workbench workbench;
    WorkspaceView view;
};

