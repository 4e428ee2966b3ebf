#include "EncodedFileOutput.h"

#include "FrameThreads.h"
#include "PcmFileWriter.h"
#include "platform/media/MediaError.h"

#include <cmath>

namespace media::detail {

namespace {

using Container = AudioFileSettings::Container;
using Format = AudioFileSettings::Format;
using R = FailureReason;

constexpr int mostChannels = 8;

// Each format's encoder and what it takes.
struct EncodedRow {
    Container container;
    Format format;
    const char* encoder;
    bool lossless;
    // Each frame depends on its own samples alone (given a fixed block), so
    // that encoders side by side make the frames one encoder makes.
    bool independentFrames;
};

constexpr EncodedRow rows[] = {
    {Container::flac, Format::flac, "flac", true, true},
    {Container::mp3, Format::mp3, "libmp3lame", false, false},
    {Container::ogg, Format::opus, "libopus", false, false},
};

const EncodedRow* rowOf(const AudioFileSettings& settings)
{
    for (const EncodedRow& row : rows)
        if (row.container == settings.container)
            return row.format == settings.format ? &row : nullptr;
    return nullptr;
}

// The encoder of these settings: several side by side (FrameThreads) where
// the format's frames encode independently, the block is fixed and threads
// is above 1; otherwise one. Throws MediaError.
std::unique_ptr<FrameEncoder> makeFrameEncoder(const AudioFileSettings& settings, const EncoderSettings& encoding,
                                               int threads)
{
    const EncodedRow* row = rowOf(settings);
    if (row && row->independentFrames && settings.blockFrames > 0 && threads > 1)
        return std::make_unique<FrameThreads>(encoding, threads);
    return std::make_unique<FrameEncoder>(encoding);
}

} // namespace

EncoderSettings encoderSettings(const AudioFileSettings& settings, const ChannelLayout& layout)
{
    const EncodedRow* row = rowOf(settings);
    if (!row)
        throw MediaError(R::unsupportedFormat, "no such container and format");
    const double rate = settings.sampleRate;
    if (!(rate >= 1 && rate <= 768000) || rate != std::floor(rate) || layout.channels() < 1)
        throw MediaError(R::unsupportedFormat, "no such rate or channel count");
    EncoderSettings s;
    s.name = row->encoder;
    s.sampleRate = static_cast<int>(rate);
    s.layout = layout;
    switch (settings.container) {
    case Container::flac:
        if (layout.channels() > mostChannels)
            throw MediaError(R::tooManyChannelsForFlac);
        if (settings.bitDepth != 16 && settings.bitDepth != 24)
            throw MediaError(R::unsupportedFormat, "FLAC at this depth");
        // The same samples as WAV's at this depth: 24 bits travel in the top of 32.
        s.sampleFormat = settings.bitDepth == 16 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_S32;
        s.bitsPerRawSample = settings.bitDepth;
        // A fixed block lets segments of one file, each encoded on its own, start on frame boundaries.
        if (settings.blockFrames > 0)
            s.options.emplace_back("frame_size", std::to_string(settings.blockFrames));
        break;
    case Container::mp3:
        if (layout.channels() > 2)
            throw MediaError(R::unsupportedFormat, "MP3 holds mono or stereo");
        s.sampleFormat = AV_SAMPLE_FMT_FLTP;
        s.layout = ChannelLayout::standard(layout.channels());
        s.bitRate = settings.bitRate;
        break;
    default:
        if (layout.channels() > mostChannels)
            throw MediaError(R::unsupportedFormat, "Opus holds at most 8 channels");
        s.sampleFormat = AV_SAMPLE_FMT_FLT;
        s.bitRate = settings.bitRate;
        // Beyond stereo a layout without positions is told to the encoder as the count's usual one.
        if (!layout.hasPositions())
            s.layout = ChannelLayout::standard(layout.channels());
        break;
    }
    if (!row->lossless && s.bitRate <= 0)
        throw MediaError(R::unsupportedFormat, "no bit rate");
    return s;
}

// The encoder's stream parameters, its configuration (STREAMINFO, OpusHead) included.
std::unique_ptr<PacketWriter> makeEncodedWriter(int descriptor, const AudioFileSettings& settings,
                                                const AVCodecContext& encoder)
{
    CodecParametersPtr parameters(avcodec_parameters_alloc());
    if (!parameters)
        throw MediaError(R::noMemory);
    if (int ret = avcodec_parameters_from_context(parameters.get(), &encoder); ret < 0)
        throw MediaError(R::noMemory);
    return makePacketWriter(descriptor, settings.container, *parameters, encoder.time_base, settings.identity);
}

bool EncodedFileOutput::writes(const AudioFileSettings& settings)
{
    for (const EncodedRow& row : rows)
        if (row.container == settings.container)
            return true;
    return false;
}

EncodedFileOutput::EncodedFileOutput(int descriptor, const AudioFileSettings& settings, const ChannelLayout& layout)
    : encoder_(makeFrameEncoder(settings, encoderSettings(settings, layout), settings.threads)),
      writer_(makeEncodedWriter(descriptor, settings, encoder_->context()))
{
}

EncodedFileOutput::~EncodedFileOutput() = default;

void EncodedFileOutput::write(const std::uint8_t* const* planes, int frames)
{
    encoder_->write(planes, frames, [this](AVPacket& packet) { writer_->write(packet); });
}

void EncodedFileOutput::finish()
{
    encoder_->finish([this](AVPacket& packet) { writer_->write(packet); });
    writer_->finish();
}

} // namespace media::detail
