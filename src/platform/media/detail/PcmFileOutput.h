#pragma once

#include "AudioOutput.h"
#include "PcmFileWriter.h"
#include "platform/media/AudioFile.h"

#include <vector>

namespace media::detail {

// What libswresample hands over for each depth: 24 bits travel in the top of 32.
AVSampleFormat nativePcmFormat(int bits);

// The file's format for a layout. Only the 18 speakers WAV names can be
// stated; a layout with any other position is written as positions unknown.
PcmFileFormat pcmFileFormat(PcmContainer container, int sampleRate, const ChannelLayout& layout, int bits);

// The WAV or AIFF file that settings ask for, in layout, with tags. Throws
// MediaError: unsupportedFormat for what no such file holds (or, with
// settings.expectedFrames, can't fit), and the AIFF's own sentence for audio
// too long for it.
PcmFileFormat checkedPcmFileFormat(const AudioFileSettings& settings, const ChannelLayout& layout,
                                   const std::vector<TextTag>& tags);

// Integer PCM in a WAV or AIFF file: the conversion's packed native samples
// go to the container writer, which packs and orders their bytes.
class PcmFileOutput final : public AudioOutput {
public:
    // Throws MediaError (unsupportedFormat for what the container can't state).
    PcmFileOutput(int descriptor, PcmContainer container, int sampleRate, const ChannelLayout& layout, int bits,
                  const std::vector<TextTag>& tags = {});

    const PcmSpec& spec() const override { return spec_; }
    void write(const std::uint8_t* const* planes, int frames) override;
    void finish() override;

private:
    PcmSpec spec_;
    PcmFileWriter writer_;
    std::int64_t frames_ = 0;
};

} // namespace media::detail
