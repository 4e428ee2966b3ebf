#pragma once

#include "FFmpegOwners.h"
#include "FileSink.h"
#include "PcmSink.h"
#include "platform/media/MediaError.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace media::detail {

struct OutputSettings {
    const char* muxer = nullptr; // "wav", "aiff" or "ipod"
    AVCodecID codec = AV_CODEC_ID_NONE;
    int sampleRate = 0;
    int channels = 0;
    std::int64_t bitRate = 0; // only for a compressed codec
};

// One encoded audio stream muxed into a file through a descriptor. Frames are given in
// the encoder's own sample format, rate and layout, in any number; they are cut
// into the encoder's frame size here and stamped from a running sample count
// starting at 0. An encoder with a start delay (AAC) then emits its first packet
// before 0, which the MPEG-4 muxer records as an edit list, so the file plays
// exactly the frames given. After any failure the output refuses further work;
// destroying it without finish() leaves an incomplete file behind.
class EncodedAudioOutput final : public PcmSink {
public:
    // Writes through descriptor, which stays the caller's. Opens the encoder
    // before writing anything, so an unsupported format leaves the file
    // untouched. Throws MediaError.
    EncodedAudioOutput(int descriptor, const OutputSettings& settings);
    ~EncodedAudioOutput();
    EncodedAudioOutput(const EncodedAudioOutput&) = delete;
    EncodedAudioOutput& operator=(const EncodedAudioOutput&) = delete;

    AVSampleFormat sampleFormat() const override { return encoder_->sample_fmt; }
    int sampleRate() const override { return encoder_->sample_rate; }
    const AVChannelLayout& channelLayout() const override { return encoder_->ch_layout; }

    // planes hold frames in sampleFormat() (one plane when packed). Throws MediaError.
    void write(const std::uint8_t* const* planes, int frames) override;
    // Encodes what is left, drains the encoder and writes the trailer. Throws
    // MediaError; the file is complete only if this returns.
    void finish();

private:
    void encodeQueued(int minimum);
    void send(const AVFrame* frame);
    void drainPackets();
    [[noreturn]] void fail(int averror);
    void checkUsable() const;

    // Declared first so that it outlives the muxer, which writes through it.
    std::unique_ptr<FileSink> sink_;
    CodecContextPtr encoder_;
    FormatOutputPtr muxer_;
    AVStream* stream_ = nullptr;
    AudioFifoPtr fifo_;
    FramePtr frame_;
    PacketPtr packet_;
    int chunk_ = 0;
    std::int64_t nextPts_ = 0;
    std::optional<MediaError> failure_;
    bool finished_ = false;
};

} // namespace media::detail
