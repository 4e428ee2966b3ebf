#pragma once

#include "AudioOutput.h"
#include "FrameEncoder.h"
#include "PacketWriter.h"
#include "platform/media/AudioFile.h"

#include <memory>

namespace media::detail {

// The encoder a file of these settings is encoded by, for layout's channels.
// Throws MediaError as EncodedFileOutput's constructor does.
EncoderSettings encoderSettings(const AudioFileSettings& settings, const ChannelLayout& layout);
// That format's writer for what encoder makes. Writes the header. Throws MediaError.
std::unique_ptr<PacketWriter> makeEncodedWriter(int descriptor, const AudioFileSettings& settings,
                                                const AVCodecContext& encoder);

// FLAC, MP3 or Opus: one of FFmpeg's encoders feeding that format's
// container writer. Which encoder, sample format and writer each format
// takes is one row of a table in the source.
class EncodedFileOutput final : public AudioOutput {
public:
    // Opens the encoder before writing anything, so settings it can't meet
    // leave the descriptor untouched. Throws MediaError (tooManyChannelsForFlac,
    // unsupportedFormat for what the format can't hold).
    EncodedFileOutput(int descriptor, const AudioFileSettings& settings, const ChannelLayout& layout);
    ~EncodedFileOutput() override;

    const PcmSpec& spec() const override { return encoder_->spec(); }
    void write(const std::uint8_t* const* planes, int frames) override;
    void finish() override;

    // Whether settings ask for one of the formats this output writes.
    static bool writes(const AudioFileSettings& settings);

private:
    std::unique_ptr<FrameEncoder> encoder_;
    std::unique_ptr<PacketWriter> writer_;
};

} // namespace media::detail
