#pragma once

#include "AudioKind.h"
#include "AudioJob.h"
#include "AudioResult.h"
#include "AudioSettings.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>
#include <optional>
#include <string>
#include <vector>

namespace hardening {

// How long one inspection or extraction of a small file may take before the
// test calls it a hang, with room for the sanitizer build.
inline constexpr std::chrono::seconds timeLimit{20};

// Success when text reads as a message for a person: not empty, a capital
// first letter, typographic apostrophes, and none of FFmpeg's or the system's
// error texts inside it (which would mean a raw library message leaked out).
testing::AssertionResult isPlainMessage(const std::string& text);

// A test's folders: sources, the destination, and a temporary folder where
// nothing may ever appear (TMPDIR points there until the workspace goes away).
class Workspace {
public:
    Workspace();
    ~Workspace();
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    const std::filesystem::path& sources() const { return sources_; }
    const std::filesystem::path& destination() const { return destination_; }
    const std::filesystem::path& staging() const { return staging_; }

private:
    ScratchFolder scratch_;
    std::filesystem::path sources_;
    std::filesystem::path destination_;
    std::filesystem::path staging_;
    std::optional<std::string> previousTmpdir_;
};

// Runs work on its own thread. Should it still run after timeLimit, the test
// program ends at once with a message: the work can't be stopped from outside,
// and a hang must be reported, not waited out.
template <typename Work>
auto runInTime(const std::string& what, Work work) -> decltype(work())
{
    using Result = decltype(work());
    std::packaged_task<Result()> task(std::move(work));
    std::future<Result> done = task.get_future();
    std::thread thread(std::move(task));
    if (done.wait_for(timeLimit) != std::future_status::ready) {
        std::fprintf(stderr, "%s is still running after %lld s: a hang\n", what.c_str(),
                     static_cast<long long>(timeLimit.count()));
        std::fflush(stderr);
        std::_Exit(3);
    }
    thread.join();
    return done.get();
}

// ExtractEngine::inspect, failing (and ending the test program) when it takes longer than timeLimit.
AudioJob inspectInTime(const std::filesystem::path& file);
// One job through ExtractEngine::batch into folder, in the given kind, under the same limit.
AudioResult extractInTime(const AudioJob& job, AudioKind kind, const std::filesystem::path& folder);
AudioResult extractInTime(const AudioJob& job, const AudioSettings& settings, const std::filesystem::path& folder);

// What one piece of work cost in a child process of its own.
struct Footprint {
    std::optional<std::string> issue; // the issue the work reported, if any
    double seconds = 0;
    // How far the child's resident memory rose above what it started with.
    double peakMebibytes = 0;
};

// Runs work in a forked child, so that its peak memory (getrusage's ru_maxrss)
// is its own and a blow-up can't take the test program down with it. work
// returns the issue it ended with; an exception counts as an issue too. Fails
// the test when the child dies.
Footprint measureInChild(const std::function<std::optional<std::string>()>& work);

// The names in a folder, sorted.
std::vector<std::string> entries(const std::filesystem::path& folder);

// Checks a result: a plain issue, or an output in folder that decodes, with
// channels and rate the kind gives a source of sourceChannels. Returns the
// decoded frame count (0 for an issue).
std::int64_t expectPlainIssueOrDecodableOutput(const AudioResult& result, AudioKind kind, int sourceChannels);

// The output no larger than a real source of sourceBytes could make it: even
// near-silent AAC, the most compact audio there is, grows less than a
// thousandfold into PCM. Only a lying header turns kilobytes into gigabytes.
void expectInProportion(const AudioResult& result, std::uintmax_t sourceBytes);

// The temporary folder empty, and in the destination nothing but the output
// (if any): no hidden or partial file either.
void expectNothingLeftBehind(const Workspace& workspace, const std::optional<std::filesystem::path>& output);

} // namespace hardening
