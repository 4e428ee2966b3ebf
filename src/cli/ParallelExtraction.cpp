#include "ParallelExtraction.h"

#include "ExtractEngine.h"
#include "platform/system/AvailableCores.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <system_error>

ParallelExtraction::ParallelExtraction(NextInput next, std::optional<std::size_t> total, const CliOptions& options,
                                       ProgressLine& line, Finished finished)
    : next_(std::move(next)), options_(options), slots_(static_cast<std::size_t>(std::max(options.jobs, 1))),
      // The cores shared among the files converted at once, unless the user chose.
      threadsPerFile_(options.threads > 0 ? options.threads
                                          : std::max(1, platform::availableCores() / static_cast<int>(slots_))),
      readAhead_(16 * slots_), line_(line), onFinished_(std::move(finished)),
      order_(options.settings.kind, options.output, options.relativeTo),
      oneNameAtATime_(options.naming == NamingPolicy::nextFreeName), total_(total)
{
}

void ParallelExtraction::run(std::stop_token stop)
{
    stop_ = std::move(stop);
    std::vector<std::jthread> workers;
    for (std::size_t i = 0; i < slots_; ++i) {
        try {
            workers.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            // No thread to be had: the work goes on with the workers there are.
            break;
        }
    }
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, stop_, [&] { return pending_.size() + waiting_.size() < readAhead_; });
            if (stop_.stop_requested())
                break;
        }
        // Outside the lock: the list's writer may take its time.
        std::optional<RunInput> input = next_(stop_);
        if (!input)
            break;
        std::lock_guard lock(mutex_);
        const std::size_t position = order_.add(input->path);
        speed_.add();
        pending_.push_back({std::move(*input), position});
        changed_.notify_all();
    }
    {
        std::lock_guard lock(mutex_);
        allRead_ = true;
        if (!stop_.stop_requested())
            total_ = speed_.inputs();
    }
    changed_.notify_all();
    // Each worker returns once nothing is left to start.
    workers.clear();
}

std::optional<ParallelExtraction::Pending> ParallelExtraction::take()
{
    if (!ready_.empty()) {
        Pending taken = std::move(ready_.front());
        ready_.pop_front();
        return taken;
    }
    while (!pending_.empty()) {
        Pending taken = std::move(pending_.front());
        pending_.pop_front();
        const std::optional<std::size_t> before = oneNameAtATime_ ? order_.namedAfter(taken.order) : std::nullopt;
        // One still at work (or waiting itself) finishes after this, and then lets it go.
        if (!before)
            return taken;
        waiting_.emplace(*before, std::move(taken));
    }
    return std::nullopt;
}

void ParallelExtraction::finish(std::size_t order)
{
    if (const auto it = waiting_.find(order); it != waiting_.end()) {
        ready_.push_back(std::move(it->second));
        waiting_.erase(it);
    }
}

void ParallelExtraction::work()
{
    for (;;) {
        std::optional<Pending> taken;
        {
            std::unique_lock lock(mutex_);
            // Nothing to start while every input left waits for one still running.
            changed_.wait(lock, stop_, [&] { return (taken = take()) || (allRead_ && waiting_.empty()); });
            if (stop_.stop_requested() || !taken) {
                changed_.notify_all();
                return;
            }
        }
        const std::size_t position = taken->order;
        const std::filesystem::path& path = taken->input.path;

        AudioJob job = ExtractEngine::inspect(path, stop_);
        job.track = options_.track;
        {
            std::lock_guard lock(mutex_);
            speed_.setDuration(position, job.issue ? 0 : job.duration);
        }
        // The batch gives up the input's place in the order before it returns.
        auto done = ExtractEngine::batch({job}, options_.settings, options_.output,
                                         [&](std::optional<double> fraction, const std::string&) {
                                             if (fraction)
                                                 report(position, *fraction);
                                         },
                                         stop_, {&order_, position, threadsPerFile_, options_.naming, options_.relativeTo});
        {
            std::lock_guard lock(mutex_);
            finish(position);
            if (!done.empty()) {
                speed_.finish(position);
                ++finished_;
            }
        }
        changed_.notify_all();
        // Outside the lock: printing may wait for whoever reads standard output.
        if (!done.empty() && onFinished_)
            onFinished_(taken->input.position, done.front());
    }
}

void ParallelExtraction::report(std::size_t order, double fraction)
{
    std::lock_guard lock(mutex_);
    speed_.setFraction(order, fraction);
    const double overall = speed_.overall();
    // Until the list ends, how many files there are isn't known, nor how far the whole run is.
    const std::string text = total_ ? "Converting " + std::to_string(*total_) + " files · " + std::to_string(finished_)
                                          + " done · " + std::to_string(static_cast<int>(std::floor(100 * overall)))
                                          + "%" + speed_.text()
                                    : "Converting files · " + std::to_string(finished_) + " done";
    line_.show(overall, text);
}
