#include "PcmFileOutput.h"

namespace media::detail {

namespace {

// What libswresample hands over for each depth: 24 bits travel in the top of 32.
AVSampleFormat nativeFormat(int bits)
{
    return bits == 8 ? AV_SAMPLE_FMT_U8 : bits == 16 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_S32;
}

PcmFileFormat fileFormat(PcmContainer container, int sampleRate, const ChannelLayout& layout, int bits)
{
    // Only the 18 speakers WAV names can be stated; other positions are written as unknown.
    constexpr std::uint64_t statable = 0x3FFFF;
    const std::uint64_t mask = (layout.mask() & ~statable) ? 0 : layout.mask();
    return {container, sampleRate, layout.channels(), bits, mask};
}

} // namespace

PcmFileOutput::PcmFileOutput(int descriptor, PcmContainer container, int sampleRate, const ChannelLayout& layout,
                             int bits, const std::vector<TextTag>& tags)
    : spec_{nativeFormat(bits), sampleRate, layout},
      writer_(descriptor, fileFormat(container, sampleRate, layout, bits), tags)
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
