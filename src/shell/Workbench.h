#pragma once

#include "WorkSheet.h"
#include "platform/desktop/DesktopServices.h"

#include <QObject>

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

// The one task coordinator: routes opened files to the screen that handles
// them, runs one background task at a time behind a working sheet and shows
// reports. Lives on the main thread; only the progress callback handed to an
// operation may be called from other threads.
class Workbench : public QObject {
    Q_OBJECT

public:
    using Progress = std::function<void(std::optional<double> fraction, const std::string& message)>;
    using OpenHandler = std::function<void(std::vector<std::filesystem::path>)>;

    explicit Workbench(desktop::DesktopServices& desktop, QObject* parent = nullptr);
    ~Workbench() override;

    const std::optional<WorkSheet>& sheet() const { return sheet_; }
    void setSheet(std::optional<WorkSheet> sheet);
    void clearSheet() { setSheet(std::nullopt); }

    const std::string& message() const { return message_; }
    const std::optional<double>& progress() const { return progress_; }

    // Present while a task runs; calling it only asks the task to stop.
    const std::optional<std::function<void()>>& cancel() const { return cancel_; }
    bool busy() const { return cancel_.has_value(); }

    const std::vector<std::filesystem::path>& pending() const { return pending_; }

    // Makes handler the receiver of opened files, replacing any earlier one,
    // and hands it the files that arrived while nobody was listening.
    void registerOpen(OpenHandler handler);
    void open(std::vector<std::filesystem::path> paths);
    // The open panel; its files go where open() sends them. Nothing while busy.
    void pick();
    // The open panel for a caller that wants the files itself; absent when
    // busy (no panel shown) or cancelled.
    std::optional<std::vector<std::filesystem::path>> pickURLs();

    void report(std::string title, std::string detail);

    // Runs operation on a background thread behind a working sheet titled
    // title, then hands its result to finished on the main thread. Dropped
    // entirely while another task runs. A CancellationError ends the task
    // silently; any other exception becomes a "Couldn’t finish" report.
    template <typename T>
    void perform(std::string title, std::function<T(Progress, std::stop_token)> operation,
                 std::function<void(T)> finished);

signals:
    void sheetChanged();
    void messageChanged();
    void progressChanged();

private:
    // What a task leaves for the main thread: a call delivering its result, or its error.
    using Outcome = std::variant<std::function<void()>, std::exception_ptr>;
    using Task = std::function<Outcome(const Progress&, std::stop_token)>;
    class Mailbox;

    void launch(std::string title, Task task);
    void complete(Outcome outcome);
    void update(std::optional<double> fraction, std::string message);

    desktop::DesktopServices& desktop_;
    std::optional<WorkSheet> sheet_;
    std::string message_;
    std::optional<double> progress_;
    std::optional<OpenHandler> openHandler_;
    std::vector<std::filesystem::path> pending_;
    std::optional<std::function<void()>> cancel_;
    // Shared with every task and progress callback so that they can outlive
    // the workbench without posting to a destroyed object.
    std::shared_ptr<Mailbox> mailbox_;
    std::jthread worker_;
};

template <typename T>
void Workbench::perform(std::string title, std::function<T(Progress, std::stop_token)> operation,
                        std::function<void(T)> finished)
{
    if (busy())
        return;
    launch(std::move(title),
           [operation = std::move(operation), finished = std::move(finished)](
               const Progress& progress, std::stop_token stop) -> Outcome {
               try {
                   // Shared so that the delivering call stays copyable for any movable T.
                   auto result = std::make_shared<T>(operation(progress, std::move(stop)));
                   return std::function<void()>([finished, result] { finished(std::move(*result)); });
               } catch (...) {
                   return std::current_exception();
               }
           });
}
