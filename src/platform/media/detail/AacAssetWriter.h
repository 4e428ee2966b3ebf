#pragma once

#include "EncodingStage.h"
#include "platform/media/AssetWriter.h"
#include "platform/media/MediaError.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace media::detail {

// AssetWriter over FFmpeg's native AAC encoder and its iPod-flavoured MPEG-4
// muxer, through the same encoding stage every writer uses: append() converts
// the buffer to the encoder's format, rate and layout by the shared layout
// rules and queues it (waiting while the queue is full); the stage's thread
// encodes and muxes it, so the caller reads and decodes the next buffers
// meanwhile. A failure on that thread shows in status() and error() at once,
// and the next append() or finishWriting() returns with it.
class AacAssetWriter final : public AssetWriter {
public:
    explicit AacAssetWriter(int descriptor);
    ~AacAssetWriter() override;
    AacAssetWriter(const AacAssetWriter&) = delete;
    AacAssetWriter& operator=(const AacAssetWriter&) = delete;

    bool canAddInput(const AacSettings& settings) const override;
    void addInput(const AacSettings& settings) override;
    bool startWriting() override;
    void startSession(double sourceTimeSeconds) override;
    bool append(const SampleBuffer& buffer) override;
    void markAsFinished() override;
    void finishWriting() override;
    Status status() const override;
    std::optional<std::string> error() const override;
    std::optional<FailureReason> errorReason() const override;
    void cancelWriting() override;

private:
    void failWith(const MediaError& failure);
    std::optional<MediaError> currentFailure() const;

    int descriptor_;
    std::optional<AacSettings> settings_;
    Status status_ = Status::unknown;
    std::optional<MediaError> error_;
    bool finished_ = false;
    std::unique_ptr<EncodingStage> stage_;
    // Big-endian, 24-bit or signed 8-bit samples rewritten in a layout the conversion reads.
    std::vector<std::uint8_t> scratch_;
};

} // namespace media::detail
