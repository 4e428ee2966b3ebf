#pragma once

#include "FlacStreamSummary.h"
#include "FrameEncoder.h"
#include "platform/media/MediaError.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace media::detail {

// FLAC's encoder on several threads: its frames stand alone given their
// samples (but for the frame number in each header), so runs of whole blocks
// go to encoders side by side and their frames come back in order, renumbered
// with both CRCs recomputed, and end with a STREAMINFO of the whole (sizes,
// length, MD5 over the samples in order): the very packets one FrameEncoder
// makes of the same samples. The samples held between write() and the sink
// stay within a few runs per encoder, whatever the file's length. Used from
// one thread at a time; the sink is called on that thread.
class FrameThreads final : public FrameEncoder {
public:
    // Encoders for at most threads threads (this one's own among them).
    // settings must fix the block (FLAC's frame_size). Throws MediaError.
    FrameThreads(const EncoderSettings& settings, int threads);
    ~FrameThreads() override;

    // The number of encoders at work.
    int encoders() const { return static_cast<int>(workers_.size()); }

    void write(const std::uint8_t* const* planes, int frames, const PacketSink& sink) override;
    void finish(const PacketSink& sink) override;

private:
    struct Job;
    struct Worker;

    void checkUsable() const;
    std::unique_ptr<Job> freshJob();
    void submit(bool last, const PacketSink& sink);
    // Hands on the oldest runs that are done, in order; waits for the oldest when wait is set.
    void drain(bool wait, const PacketSink& sink);
    void handOn(const Job& job, const PacketSink& sink);
    void run(Worker& worker);
    void encode(Worker& worker, Job& job);
    void stop();

    int block_ = 0;
    int jobFrames_ = 0;
    std::size_t frameBytes_ = 0;
    std::size_t inFlightLimit_ = 0;
    std::int64_t submitted_ = 0; // frames handed to the workers
    std::int64_t handedOn_ = 0;  // blocks given to the sink
    std::vector<std::uint8_t> hashScratch_;
    std::unique_ptr<Job> filling_;
    std::vector<std::unique_ptr<Job>> spare_;
    std::deque<std::unique_ptr<Job>> inFlight_; // oldest first
    FlacStreamSummary summary_;
    PacketPtr packet_;
    std::optional<MediaError> failure_;
    bool finished_ = false;

    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable done_;
    std::deque<Job*> todo_;
    bool stopping_ = false;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::vector<std::thread> threads_;
};

} // namespace media::detail
