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
      order_(paths, options.settings.kind, options.output, [this](std::size_t position) { lendSlot(position); },
             options.relativeTo),
      holdsSlot_(paths.size(), false), speed_(paths.size())
{
}

void ParallelExtraction::run(std::stop_token stop)
{
    stop_ = std::move(stop);
    std::unique_lock lock(mutex_);
    for (std::size_t i = 0; i < std::min(slots_, paths_.size()); ++i)
        addWorker();
    // Only workers add workers, so none is added once the last has finished.
    changed_.wait(lock, [&] { return live_ == 0; });
    std::vector<std::jthread> finishedWorkers = std::move(workers_);
    lock.unlock();
    finishedWorkers.clear();
}

void ParallelExtraction::addWorker()
{
    try {
        workers_.emplace_back([this] { work(); });
        ++live_;
    } catch (const std::system_error&) {
        // No thread to be had: the work goes on with the workers there are.
    }
}

void ParallelExtraction::work()
{
    const std::size_t count = paths_.size();
    for (;;) {
        std::size_t position = 0;
        {
            std::unique_lock lock(mutex_);
            ++idle_;
            changed_.wait(lock, stop_, [&] { return next_ >= count || busy_ < slots_; });
            --idle_;
            if (stop_.stop_requested() || next_ >= count) {
                --live_;
                changed_.notify_all();
                return;
            }
            position = next_++;
            ++busy_;
            holdsSlot_[position] = true;
        }

        AudioJob job = ExtractEngine::inspect(paths_[position], stop_);
        job.track = options_.track;
        {
            std::lock_guard lock(mutex_);
            speed_.setDuration(position, job.issue ? 0 : job.duration);
        }
        auto done = ExtractEngine::batch({job}, options_.settings, options_.output,
                                         [&](std::optional<double> fraction, const std::string&) {
                                             if (fraction)
                                                 report(position, *fraction);
                                         },
                                         stop_, {&order_, position, threadsPerFile_, options_.naming, options_.relativeTo});
        {
            std::lock_guard lock(mutex_);
            if (holdsSlot_[position]) {
                holdsSlot_[position] = false;
                --busy_;
            }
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

void ParallelExtraction::lendSlot(std::size_t position)
{
    {
        std::lock_guard lock(mutex_);
        if (!holdsSlot_[position])
            return;
        holdsSlot_[position] = false;
        --busy_;
        // Every worker may be busy or waiting for a name; then the next input needs a new one.
        if (idle_ == 0 && next_ < paths_.size())
            addWorker();
    }
    changed_.notify_all();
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
