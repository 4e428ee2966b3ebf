#pragma once

#include "FFmpegOwners.h"
#include "PcmConversion.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace media::detail {

// What one of FFmpeg's audio encoders is opened with.
struct EncoderSettings {
    // By name, so that another encoder of the codec a build may carry is never picked instead.
    const char* name = "aac";
    AVSampleFormat sampleFormat = AV_SAMPLE_FMT_FLTP;
    int sampleRate = 44100;
    ChannelLayout layout;
    std::int64_t bitRate = 0;      // 0: the codec has none (lossless)
    int bitsPerRawSample = 0;      // 24 for 24 bits carried in 32
    bool globalHeader = false;     // the muxer stores the decoder configuration out of band
    std::vector<std::pair<std::string, std::string>> options;
    // Frames of silence encoded before the first, stamped before 0 so that
    // the container hides them along with the codec's priming.
    int leadingSilence = 0;
};

// One of FFmpeg's audio encoders fed with any number of frames at a time:
// they are cut into the encoder's own blocks and stamped from a running
// sample count starting at 0, so a codec's priming shows as packets starting
// before 0 (or as its initial padding).
class FrameEncoder {
public:
    using PacketSink = std::function<void(AVPacket& packet)>;

    // Throws MediaError (unsupportedFormat for settings the encoder can't meet).
    explicit FrameEncoder(const EncoderSettings& settings);
    virtual ~FrameEncoder() = default;
    FrameEncoder(FrameEncoder&&) = default;

    // The encoder's sample format at its rate and layout.
    const PcmSpec& spec() const { return spec_; }
    const AVCodecContext& context() const { return *encoder_; }

    // Throws MediaError.
    virtual void write(const std::uint8_t* const* planes, int frames, const PacketSink& sink);
    // Encodes what is left and drains the encoder. Throws MediaError.
    virtual void finish(const PacketSink& sink);

private:
    void encodeQueued(int minimum, const PacketSink& sink);
    void send(const AVFrame* frame, const PacketSink& sink);

    PcmSpec spec_;
    CodecContextPtr encoder_;
    AudioFifoPtr fifo_;
    FramePtr frame_;
    PacketPtr packet_;
    int chunk_ = 0;
    std::int64_t nextPts_ = 0;
};

} // namespace media::detail
