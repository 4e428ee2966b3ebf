#pragma once

#include "AudioJob.h"
#include "AudioResult.h"
#include "AudioSettings.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

class NamingOrder;

// How a batch runs beside others, and on how many threads.
struct BatchOptions {
    NamingOrder* order = nullptr;
    std::size_t firstPosition = 0;
    int threadsPerFile = 0;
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
    // inputs bound for the same name.
    //
    // Each file uses options.threadsPerFile threads (0: every core this
    // process may use): a long enough file is split into segments converted
    // side by side, with output as exact as one sequential run's.
    static std::vector<AudioResult> batch(const std::vector<AudioJob>& jobs, const AudioSettings& settings,
                                          const std::optional<std::filesystem::path>& folder,
                                          const BatchProgress& progress, std::stop_token stop = {},
                                          const BatchOptions& options = {});
};
