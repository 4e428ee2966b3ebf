#include "ParallelExtraction.h"

#include "ExtractEngine.h"
#include "platform/system/AvailableCores.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <system_error>

ParallelExtraction::ParallelExtraction(const std::vector<std::filesystem::path>& paths, const CliOptions& options,
                                       ProgressLine& line, Finished finished)
    : paths_(paths), options_(options), slots_(static_cast<std::size_t>(std::max(options.jobs, 1))),
      // The cores shared among the files converted at once, unless the user chose.
      threadsPerFile_(options.threads > 0 ? options.threads
                                          : std::max(1, platform::availableCores() / static_cast<int>(slots_))),
      line_(line), onFinished_(std::move(finished)),
      order_(paths, options.settings.kind, options.output, options.relativeTo),
      oneNameAtATime_(options.naming == NamingPolicy::nextFreeName), speed_(paths.size()), done_(paths.size(), false)
{
}

void ParallelExtraction::run(std::stop_token stop)
{
    stop_ = std::move(stop);
    {
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < std::min(slots_, paths_.size()); ++i) {
            try {
                workers_.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                // No thread to be had: the work goes on with the workers there are.
                break;
            }
        }
    }
    // Each worker returns once nothing is left to start.
    std::vector<std::jthread> workers;
    {
        std::lock_guard lock(mutex_);
        workers = std::move(workers_);
    }
    workers.clear();
}

std::optional<std::size_t> ParallelExtraction::take()
{
    if (!ready_.empty()) {
        const std::size_t position = ready_.front();
        ready_.pop_front();
        return position;
    }
    while (next_ < paths_.size()) {
        const std::size_t position = next_++;
        const std::optional<std::size_t> before = oneNameAtATime_ ? order_.namedAfter(position) : std::nullopt;
        if (!before || done_[*before])
            return position;
        waiting_.emplace(*before, position);
    }
    return std::nullopt;
}

void ParallelExtraction::finish(std::size_t position)
{
    done_[position] = true;
    if (const auto it = waiting_.find(position); it != waiting_.end()) {
        ready_.push_back(it->second);
        waiting_.erase(it);
    }
}

void ParallelExtraction::work()
{
    for (;;) {
        std::optional<std::size_t> taken;
        {
            std::unique_lock lock(mutex_);
            // Nothing to start while every input left waits for one still running.
            changed_.wait(lock, stop_, [&] { return (taken = take()) || waiting_.empty(); });
            if (stop_.stop_requested() || !taken) {
                changed_.notify_all();
                return;
            }
        }
        const std::size_t position = *taken;

        AudioJob job = ExtractEngine::inspect(paths_[position], stop_);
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
                speed_.setFraction(position, 1.0);
                ++finished_;
            }
        }
        changed_.notify_all();
        // Outside the lock: printing may wait for whoever reads standard output.
        if (!done.empty() && onFinished_)
            onFinished_(position, done.front());
    }
}

void ParallelExtraction::report(std::size_t position, double fraction)
{
    std::lock_guard lock(mutex_);
    speed_.setFraction(position, fraction);
    const double overall = speed_.overall();
    line_.show(overall, "Converting " + std::to_string(paths_.size()) + " files · " + std::to_string(finished_)
                            + " done · " + std::to_string(static_cast<int>(std::floor(100 * overall))) + "%"
                            + speed_.text());
}
