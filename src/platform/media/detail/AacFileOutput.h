#pragma once

#include "AacEncoder.h"
#include "AudioOutput.h"
#include "Mp4Muxer.h"

#include <cstdint>

namespace media::detail {

// AAC in an M4A file: the encoder's packets go straight to the muxer.
class AacFileOutput final : public AudioOutput {
public:
    // Opens the encoder before writing anything, so settings it can't meet
    // leave the descriptor untouched. Throws MediaError.
    AacFileOutput(int descriptor, int sampleRate, const ChannelLayout& layout, std::int64_t bitRate,
                  const MediaIdentity& identity = {});

    const PcmSpec& spec() const override { return encoder_.spec(); }
    void write(const std::uint8_t* const* planes, int frames) override;
    void finish() override;

private:
    AacEncoder encoder_;
    Mp4Muxer muxer_;
};

} // namespace media::detail
