#pragma once

#include "BufferPool.h"
#include "ChannelLayout.h"
#include "EncodedAudioOutput.h"
#include "HandOff.h"
#include "PcmResampler.h"
#include "platform/media/AssetWriter.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace media::detail {

// AssetWriter over FFmpeg's native AAC encoder and its iPod-flavoured MPEG-4
// muxer. append() converts the buffer to the encoder's format and rate and
// queues the result (waiting while the queue is full); a thread of the
// writer's own encodes and muxes it, so the caller reads and decodes the next
// buffers meanwhile. A failure on that thread shows in status() and error() at
// once, and the next append() or finishWriting() returns with it.
class AacAssetWriter final : public AssetWriter {
public:
    // Writes through descriptor, which stays the caller's.
    explicit AacAssetWriter(int descriptor);
    ~AacAssetWriter() override;
    AacAssetWriter(const AacAssetWriter&) = delete;
    AacAssetWriter& operator=(const AacAssetWriter&) = delete;

    bool canAddInput(const AacSettings& settings) const override;
    void addInput(const AacSettings& settings) override;
    bool startWriting() override;
    void startSession(double sourceTimeSeconds) override;
    bool isReadyForMoreMediaData() const override;
    bool append(const SampleBuffer& buffer) override;
    void markAsFinished() override;
    void finishWriting() override;
    Status status() const override;
    std::optional<std::string> error() const override;
    void cancelWriting() override;

private:
    // Converted frames on their way to the encoder, one plane after another.
    struct Block {
        BufferRefPtr samples;
        int frames = 0;
        int planes = 0;
        std::size_t planeBytes = 0;
    };

    // Where the resampler's output goes on the caller's side: each call's
    // frames are copied into a block for the thread, in the encoder's format.
    class Handover final : public PcmSink {
    public:
        Handover(AacAssetWriter& writer, const EncodedAudioOutput& output);
        AVSampleFormat sampleFormat() const override { return format_; }
        int sampleRate() const override { return rate_; }
        const AVChannelLayout& channelLayout() const override { return *layout_.get(); }
        void write(const std::uint8_t* const* planes, int frames) override;

    private:
        AacAssetWriter& writer_;
        AVSampleFormat format_;
        int rate_;
        ChannelLayout layout_;
    };

    void encodeQueued();
    void setWorkerFailure(const MediaError& failure);
    std::optional<std::string> workerFailure() const;
    std::optional<MediaError> workerError() const;
    void stopWorker();
    void failWith(const std::string& message);
    void release();

    int descriptor_;
    std::optional<AacSettings> settings_;
    std::optional<double> sessionStart_;
    Status status_ = Status::unknown;
    std::optional<std::string> error_;
    bool finished_ = false;
    // The output belongs to the thread while it runs; the rest to the caller.
    // Declared in the order each refers to the one before.
    std::unique_ptr<EncodedAudioOutput> output_;
    std::unique_ptr<Handover> handover_;
    std::unique_ptr<PcmResampler> resampler_;
    // Big-endian or 24-bit samples rewritten in a layout the resampler reads.
    std::vector<std::uint8_t> scratch_;
    BufferPool pool_;
    HandOff<Block> queue_;
    mutable std::mutex failureMutex_;
    std::optional<MediaError> workerFailure_;
    std::thread worker_;
};

} // namespace media::detail
