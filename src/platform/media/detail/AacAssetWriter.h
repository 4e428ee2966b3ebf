#pragma once

#include "EncodedAudioOutput.h"
#include "PcmResampler.h"
#include "platform/media/AssetWriter.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace media::detail {

// AssetWriter over FFmpeg's native AAC encoder and its iPod-flavoured MPEG-4
// muxer. Work is done synchronously inside append(), so the writer is always
// ready for more data while it is writing.
class AacAssetWriter final : public AssetWriter {
public:
    explicit AacAssetWriter(std::filesystem::path url) : url_(std::move(url)) {}

    bool canAddInput(const AacSettings& settings) const override;
    void addInput(const AacSettings& settings) override;
    bool startWriting() override;
    void startSession(double sourceTimeSeconds) override;
    bool isReadyForMoreMediaData() const override;
    bool append(const SampleBuffer& buffer) override;
    void markAsFinished() override;
    void finishWriting() override;
    Status status() const override { return status_; }
    std::optional<std::string> error() const override { return error_; }
    void cancelWriting() override;

private:
    void failWith(const std::string& message);
    void release();

    std::filesystem::path url_;
    std::optional<AacSettings> settings_;
    std::optional<double> sessionStart_;
    Status status_ = Status::unknown;
    std::optional<std::string> error_;
    bool finished_ = false;
    // Declared before the resampler, which refers to it.
    std::unique_ptr<EncodedAudioOutput> output_;
    std::unique_ptr<PcmResampler> resampler_;
    // Big-endian or 24-bit samples rewritten in a layout the resampler reads.
    std::vector<std::uint8_t> scratch_;
};

} // namespace media::detail
