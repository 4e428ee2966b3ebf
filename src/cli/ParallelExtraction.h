#pragma once

#include "AudioResult.h"
#include "BatchSpeed.h"
#include "CliOptions.h"
#include "NamingOrder.h"
#include "ProgressLine.h"
#include "RunInput.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <unordered_map>
#include <vector>

// Converts up to options.jobs files at once, each its own one-job batch, with
// results and output names in input order. The inputs are read as the run
// goes, a few ahead of the files at work, so the first starts as soon as its
// name is read and memory follows the files at work, not the list. Inputs
// bound for one name run one after another: a later one doesn't start (and
// holds no thread, file or buffer) until the one before has taken its name,
// and meanwhile the slot goes to the next input bound for another name.
class ParallelExtraction {
public:
    // Called on a worker's thread with an input's position and its result as
    // soon as that input is done, in whatever order they finish.
    using Finished = std::function<void(std::size_t input, const AudioResult& result)>;

    // total: the number of inputs, when known before they are read.
    ParallelExtraction(NextInput next, std::optional<std::size_t> total, const CliOptions& options,
                       ProgressLine& line, Finished finished);
    ParallelExtraction(const ParallelExtraction&) = delete;
    ParallelExtraction& operator=(const ParallelExtraction&) = delete;

    // Reads the inputs on the calling thread and returns once every input
    // read is done or stopped. Call once.
    void run(std::stop_token stop);

private:
    // An input read, with its place in the naming order.
    struct Pending {
        RunInput input;
        std::size_t order = 0;
    };

    void work();
    std::optional<Pending> take();
    void finish(std::size_t order);
    void report(std::size_t order, double fraction);

    const NextInput next_;
    const CliOptions& options_;
    const std::size_t slots_;
    const int threadsPerFile_;
    // How many inputs read may wait to start: enough to find one of another
    // name while many bound for one name wait, few enough to keep memory flat.
    const std::size_t readAhead_;
    ProgressLine& line_;
    const Finished onFinished_;
    NamingOrder order_;
    // Whether an input is kept from starting while an earlier one of its name
    // is at work: so only when each takes the next free name.
    const bool oneNameAtATime_;
    std::stop_token stop_;

    std::mutex mutex_;
    std::condition_variable_any changed_;
    BatchSpeed speed_;
    std::optional<std::size_t> total_;
    bool allRead_ = false;
    // Read and not yet started, in input order.
    std::deque<Pending> pending_;
    // An input waiting for the one before it of its name, keyed by that one's place in the order.
    std::unordered_map<std::size_t, Pending> waiting_;
    // Waited for no longer, to start before any new input.
    std::deque<Pending> ready_;
    std::size_t finished_ = 0;
};
