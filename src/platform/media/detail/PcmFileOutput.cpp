#include "PcmFileOutput.h"

#include <climits>
#include <cmath>

namespace media::detail {

AVSampleFormat nativePcmFormat(int bits)
{
    return bits == 8 ? AV_SAMPLE_FMT_U8 : bits == 16 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_S32;
}

PcmFileFormat pcmFileFormat(PcmContainer container, int sampleRate, const ChannelLayout& layout, int bits)
{
    constexpr std::uint64_t statable = 0x3FFFF;
    const std::uint64_t mask = (layout.mask() & ~statable) ? 0 : layout.mask();
    return {container, sampleRate, layout.channels(), bits, mask};
}

PcmFileFormat checkedPcmFileFormat(const AudioFileSettings& settings, const ChannelLayout& layout,
                                   const std::vector<TextTag>& tags)
{
    using Container = AudioFileSettings::Container;
    const auto unsupported = [](const char* why) { return MediaError(FailureReason::unsupportedFormat, why); };
    if (settings.container != Container::wav && settings.container != Container::aiff)
        throw unsupported("no such container");
    const double rate = settings.sampleRate;
    if (!(rate >= 1 && rate <= INT_MAX) || rate != std::floor(rate) || settings.channels <= 0
        || layout.channels() != settings.channels)
        throw unsupported("no such rate or channel count");
    if (settings.format != AudioFileSettings::Format::linearPCM || settings.isFloat || settings.isNonInterleaved)
        throw unsupported("WAV and AIFF hold interleaved integer PCM only");
    // WAV is little-endian by definition and AIFF big-endian; a request for the
    // other order can't be met, except at 8 bits, where there is no order.
    const bool aiff = settings.container == Container::aiff;
    if (settings.bitDepth != 8 && settings.isBigEndian != aiff)
        throw unsupported("byte order");
    if (settings.bitDepth != 8 && settings.bitDepth != 16 && settings.bitDepth != 24 && settings.bitDepth != 32)
        throw unsupported("bit depth");
    const PcmFileFormat format = pcmFileFormat(aiff ? PcmContainer::aiff : PcmContainer::wav,
                                               static_cast<int>(rate), layout, settings.bitDepth);
    if (settings.expectedFrames > 0 && !PcmFileWriter::fits(format, settings.expectedFrames, tags))
        throw aiff ? aiffTooLongError() : unsupported("too long");
    return format;
}

PcmFileOutput::PcmFileOutput(int descriptor, PcmContainer container, int sampleRate, const ChannelLayout& layout,
                             int bits, const std::vector<TextTag>& tags)
    : spec_{nativePcmFormat(bits), sampleRate, layout},
      writer_(descriptor, pcmFileFormat(container, sampleRate, layout, bits), tags)
{
}

void PcmFileOutput::write(const std::uint8_t* const* planes, int frames)
{
    if (frames <= 0)
        return;
    writer_.append(planes[0], frames);
    frames_ += frames;
}

void PcmFileOutput::finish() { writer_.finish(frames_); }

} // namespace media::detail
