#pragma once

#include "AudioOutput.h"
#include "PcmFileWriter.h"

#include <vector>

namespace media::detail {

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
