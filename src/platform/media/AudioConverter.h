#pragma once

#include "AudioFormat.h"
#include "PcmBuffer.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace media {

// Converts PCM between formats: sample type, layout (mixed by the media
// layer's one set of layout rules, the same as every writer's) and sample rate. The converter keeps its
// filter history and unconsumed frames between calls, so a stream fed one
// buffer at a time converts as a whole; a final call whose input answers
// endOfStream drains what it still holds.
class AudioConverter {
public:
    enum class InputStatus { haveData, noDataNow, endOfStream };
    enum class OutputStatus { haveData, inputRanDry, endOfStream, error };
    // Asked for input; returns the buffer and sets status to haveData, or
    // returns null and sets status to noDataNow or endOfStream.
    using InputBlock = std::function<const PcmBuffer*(InputStatus& status)>;

    // Absent when no conversion between the two formats can be set up.
    static std::optional<AudioConverter> make(const AudioFormat& from, const AudioFormat& to);

    AudioConverter(AudioConverter&&) noexcept;
    AudioConverter& operator=(AudioConverter&&) noexcept;
    ~AudioConverter();

    const AudioFormat& inputFormat() const;
    const AudioFormat& outputFormat() const;

    // Fills output (its frameLength is set to what was produced). On error
    // returns OutputStatus::error and, where the converter knows why, sets *error.
    OutputStatus convert(PcmBuffer& output, std::string* error, const InputBlock& input);

    struct Impl;

private:
    explicit AudioConverter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace media
