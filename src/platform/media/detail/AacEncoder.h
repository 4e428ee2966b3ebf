#pragma once

#include "FFmpegOwners.h"
#include "PcmConversion.h"

#include <cstdint>
#include <functional>

namespace media::detail {

// FFmpeg's native AAC encoder fed with any number of frames at a time: they
// are cut into the encoder's 1024-frame blocks and stamped from a running
// sample count starting at 0, so the first packet (the encoder's priming)
// starts before 0, which the MPEG-4 muxer records as an edit list.
class AacEncoder {
public:
    using PacketSink = std::function<void(AVPacket& packet)>;

    // globalHeader: the muxer stores the decoder configuration out of band, as
    // MPEG-4 does. Throws MediaError (unsupportedFormat for settings the encoder can't meet).
    AacEncoder(int sampleRate, const ChannelLayout& layout, std::int64_t bitRate, bool globalHeader);

    // Planar float at the encoder's rate and layout.
    const PcmSpec& spec() const { return spec_; }
    const AVCodecContext& context() const { return *encoder_; }

    // Throws MediaError.
    void write(const std::uint8_t* const* planes, int frames, const PacketSink& sink);
    // Encodes what is left and drains the encoder. Throws MediaError.
    void finish(const PacketSink& sink);

private:
    void encodeQueued(int minimum, const PacketSink& sink);
    void send(const AVFrame* frame, const PacketSink& sink);

    PcmSpec spec_;
    CodecContextPtr encoder_;
    AudioFifoPtr fifo_;
    FramePtr frame_;
    PacketPtr packet_;
    std::int64_t nextPts_ = 0;
};

} // namespace media::detail
