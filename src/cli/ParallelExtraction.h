#pragma once

#include "AudioResult.h"
#include "BatchSpeed.h"
#include "CliOptions.h"
#include "NamingOrder.h"
#include "ProgressLine.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <unordered_map>
#include <vector>

// Converts up to options.jobs files at once, each its own one-job batch, with
// results and output names in input order. Inputs bound for one name run one
// after another: a later one doesn't start (and holds no thread, file or
// buffer) until the one before has taken its name, and meanwhile the slot goes
// to the next input bound for another name.
class ParallelExtraction {
public:
    // Called on a worker's thread with an input's position and its result as
    // soon as that input is done, in whatever order they finish.
    using Finished = std::function<void(std::size_t input, const AudioResult& result)>;

    ParallelExtraction(const std::vector<std::filesystem::path>& paths, const CliOptions& options, ProgressLine& line,
                       Finished finished);
    ParallelExtraction(const ParallelExtraction&) = delete;
    ParallelExtraction& operator=(const ParallelExtraction&) = delete;

    // Returns once every input reached is done. Call once.
    void run(std::stop_token stop);

private:
    void work();
    std::optional<std::size_t> take();
    void finish(std::size_t position);
    void report(std::size_t position, double fraction);

    const std::vector<std::filesystem::path>& paths_;
    const CliOptions& options_;
    const std::size_t slots_;
    const int threadsPerFile_;
    ProgressLine& line_;
    const Finished onFinished_;
    NamingOrder order_;
    // Whether inputs of one name must wait for each other: a planned name
    // (--skip-existing, --overwrite) is no earlier input's.
    const bool oneNameAtATime_;
    std::stop_token stop_;

    std::mutex mutex_;
    std::condition_variable_any changed_;
    BatchSpeed speed_;
    std::size_t next_ = 0;
    std::vector<bool> done_;
    // An input waiting for the one before it of its name, keyed by that one.
    std::unordered_map<std::size_t, std::size_t> waiting_;
    // Waited for no longer, to start before any new input.
    std::deque<std::size_t> ready_;
    std::size_t finished_ = 0;
    std::vector<std::jthread> workers_;
};
