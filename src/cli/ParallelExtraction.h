#pragma once

#include "AudioResult.h"
#include "BatchSpeed.h"
#include "CliOptions.h"
#include "NamingOrder.h"
#include "ProgressLine.h"

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

// Converts up to options.jobs files at once, each its own one-job batch, with
// results and output names in input order. An input waiting for an earlier one
// to take the same name first lends its slot to the next input meanwhile, so
// inputs bound for other names never wait behind it.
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
    void lendSlot(std::size_t position);
    void addWorker();
    void report(std::size_t position, double fraction);

    const std::vector<std::filesystem::path>& paths_;
    const CliOptions& options_;
    const std::size_t slots_;
    const int threadsPerFile_;
    ProgressLine& line_;
    const Finished onFinished_;
    NamingOrder order_;
    std::stop_token stop_;

    std::mutex mutex_;
    std::condition_variable_any changed_;
    // Which inputs hold one of the options.jobs slots: from being taken until
    // done, or until they start waiting for their name.
    std::vector<bool> holdsSlot_;
    BatchSpeed speed_;
    std::size_t next_ = 0;
    std::size_t busy_ = 0;
    std::size_t idle_ = 0;
    std::size_t live_ = 0;
    std::size_t finished_ = 0;
    std::vector<std::jthread> workers_;
};
