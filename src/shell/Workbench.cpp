#include "Workbench.h"

#include "ToolError.h"

#include <mutex>

// Carries calls from any thread to the workbench's thread. Once the workbench
// is going away it is closed, and later calls are dropped instead of being
// posted to an object that no longer exists.
class Workbench::Mailbox {
public:
    explicit Mailbox(Workbench* owner) : owner_(owner) {}

    template <typename Call>
    void post(Call call)
    {
        std::lock_guard lock(mutex_);
        if (owner_ == nullptr)
            return;
        // Queued even on the main thread, so updates keep their order and no
        // caller is ever re-entered.
        QMetaObject::invokeMethod(
            owner_, [owner = owner_, call = std::move(call)]() mutable { call(*owner); }, Qt::QueuedConnection);
    }

    void close()
    {
        std::lock_guard lock(mutex_);
        owner_ = nullptr;
    }

private:
    std::mutex mutex_;
    Workbench* owner_;
};

Workbench::Workbench(desktop::DesktopServices& desktop, QObject* parent)
    : QObject(parent), desktop_(desktop), mailbox_(std::make_shared<Mailbox>(this))
{
}

Workbench::~Workbench()
{
    mailbox_->close();
    // A task still running could be using anything its operation captured.
    worker_.request_stop();
    if (worker_.joinable())
        worker_.join();
}

void Workbench::setSheet(std::optional<WorkSheet> sheet)
{
    sheet_ = std::move(sheet);
    emit sheetChanged();
}

void Workbench::registerOpen(OpenHandler handler)
{
    if (!handler) {
        openHandler_.reset();
        return;
    }
    openHandler_ = std::move(handler);
    auto waiting = std::exchange(pending_, {});
    if (!waiting.empty()) {
        // A copy, because the handler may register a new one while it runs.
        auto receiver = *openHandler_;
        receiver(std::move(waiting));
    }
}

void Workbench::open(std::vector<std::filesystem::path> paths)
{
    if (!openHandler_) {
        pending_.insert(pending_.end(), std::make_move_iterator(paths.begin()), std::make_move_iterator(paths.end()));
        return;
    }
    auto receiver = *openHandler_;
    receiver(std::move(paths));
}

void Workbench::pick()
{
    if (auto paths = pickURLs())
        open(std::move(*paths));
}

std::optional<std::vector<std::filesystem::path>> Workbench::pickURLs()
{
    if (busy())
        return std::nullopt;
    auto answer = desktop_.chooseVideos();
    if (!answer.confirmed)
        return std::nullopt;
    return std::move(answer.paths);
}

void Workbench::report(std::string title, std::string detail)
{
    setSheet(WorkSheet(std::move(title), std::move(detail), false));
}

void Workbench::launch(std::string title, Task task)
{
    progress_.reset();
    emit progressChanged();
    message_.clear();
    emit messageChanged();

    // A fast task reports far more often than the window can show: only the
    // latest report waits for the main thread, in one posted call at most, so
    // a Cancel never queues behind thousands of stale updates.
    struct Latest {
        std::mutex mutex;
        std::optional<std::pair<std::optional<double>, std::string>> report;
    };
    auto latest = std::make_shared<Latest>();
    Progress progress = [mailbox = mailbox_, latest](std::optional<double> fraction, const std::string& message) {
        std::lock_guard lock(latest->mutex);
        const bool posted = latest->report.has_value();
        latest->report.emplace(fraction, message);
        if (posted)
            return;
        mailbox->post([latest](Workbench& bench) {
            std::unique_lock lock(latest->mutex);
            auto report = std::exchange(latest->report, std::nullopt);
            lock.unlock();
            if (report)
                bench.update(report->first, std::move(report->second));
        });
    };
    worker_ = std::jthread([task = std::move(task), progress = std::move(progress),
                            mailbox = mailbox_](std::stop_token stop) mutable {
        Outcome outcome = task(progress, std::move(stop));
        // Whatever the operation captured is released here, not on the main thread.
        task = nullptr;
        mailbox->post(
            [outcome = std::move(outcome)](Workbench& bench) mutable { bench.complete(std::move(outcome)); });
    });
    cancel_ = [source = worker_.get_stop_source()]() mutable { source.request_stop(); };
    setSheet(WorkSheet(std::move(title), {}, true));
}

void Workbench::complete(Outcome outcome)
{
    // The task posted this as its last act, so the join is immediate; it frees
    // the thread before finished may start the next task.
    if (worker_.joinable())
        worker_.join();
    cancel_.reset();
    clearSheet();

    if (auto* deliver = std::get_if<std::function<void()>>(&outcome)) {
        (*deliver)();
        return;
    }
    try {
        std::rethrow_exception(std::get<std::exception_ptr>(outcome));
    } catch (const CancellationError&) {
        // The user asked for the stop; there is nothing to tell them.
    } catch (const std::exception& error) {
        report("Couldn’t finish", error.what());
    } catch (...) {
        report("Couldn’t finish", "Something went wrong.");
    }
}

void Workbench::update(std::optional<double> fraction, std::string message)
{
    progress_ = fraction;
    emit progressChanged();
    message_ = std::move(message);
    emit messageChanged();
}
