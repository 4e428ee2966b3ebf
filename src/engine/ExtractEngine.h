#pragma once

#include "AudioJob.h"
#include "AudioResult.h"
#include "AudioSettings.h"
#include "NamingPolicy.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

class NamingOrder;

// How a batch runs beside others, on how many threads, what it does with
// names already taken, and whom it tells of each result as it comes.
struct BatchOptions {
    NamingOrder* order = nullptr;
    std::size_t firstPosition = 0;
    int threadsPerFile = 0;
    NamingPolicy naming = NamingPolicy::nextFreeName;
    // With a folder: each output goes to the folder plus its video's own
    // folder's path under relativeTo (see mirroredFolder), made as needed; a
    // video outside it fails with FailureReason::outsideRoot.
    std::optional<std::filesystem::path> relativeTo{};
    // Called on the batch's thread with a job's index in jobs and its result,
    // as soon as that job is done; the result is also in batch's return value.
    std::function<void(std::size_t job, const AudioResult& result)> finished{};
};

// The extraction engine's operations. Stateless; safe to call from any thread.
class ExtractEngine {
public:
    // A batch's progress: the overall fraction (0 to 1) when known, and a status
    // line such as "File 2 of 5 · clip.mov · 42%". Called from the batch's thread.
    using BatchProgress = std::function<void(std::optional<double> fraction, const std::string& text)>;

    // Turns one file into a queued job with its duration and audio tracks.
    // Never throws: every problem becomes the job's issue. Reads headers only.
    static AudioJob inspect(const std::filesystem::path& url, std::stop_token stop = {});

    // Converts the jobs one after another into files of the settings' kind, in
    // folder or, without one, beside each video. One result per job reached, in
    // order; a job's failure is its result's issue. A stop request ends the run
    // with the results so far (the interrupted job has none). Never throws.
    // With an order shared by batches that run side by side, job k here is its
    // input firstPosition + k (past its last input: std::out_of_range, the one
    // exception), and an output takes its name only after those of the earlier
    // inputs whose names could meet its own (see NamingOrder).
    //
    // With options.naming other than nextFreeName, what decides is the source
    // record each audio file carries, never a name alone, so that runs in any
    // order, shards and processes agree: skipExisting skips a job one of whose
    // names (up to the first free one) holds its own video's audio, before
    // reading any audio, and reports that file; overwrite replaces only such a
    // file. Otherwise the job takes the first free name, and a name held by
    // anything else stays as it is.
    //
    // Each file uses options.threadsPerFile threads (0: every core this
    // process may use): a long enough file is split into segments converted
    // side by side, with output as exact as one sequential run's.
    static std::vector<AudioResult> batch(const std::vector<AudioJob>& jobs, const AudioSettings& settings,
                                          const std::optional<std::filesystem::path>& folder,
                                          const BatchProgress& progress, std::stop_token stop = {},
                                          const BatchOptions& options = {});
};
