#pragma once

#include "FailureReason.h"
#include "Loudness.h"
#include "MediaTags.h"
#include "SampleBuffer.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace media {

// Settings of an AAC audio input.
struct AacSettings {
    double sampleRate = 44100;
    int channels = 2;
    std::int64_t bitRate = 160000;
    MediaIdentity identity{};
    // A change of level on the way to the encoder; none keeps the samples as given.
    std::optional<LevelAdjustment> level;
};

// Writes an M4A file (AAC in MPEG-4) from sample buffers of any PCM layout,
// rate and channel count: they are converted to the input's settings, framed
// for the encoder and muxed. The encoder delay is recorded in an edit list,
// so the file plays exactly as long as the samples given.
class AssetWriter {
public:
    enum class Status { unknown, writing, completed, failed, cancelled };

    // Writes through descriptor, which stays open and the caller's. Null when
    // no writer can be made (also when disabled for tests).
    static std::unique_ptr<AssetWriter> make(int descriptor);
    virtual ~AssetWriter() = default;

    virtual bool canAddInput(const AacSettings& settings) const = 0;
    virtual void addInput(const AacSettings& settings) = 0;

    // Opens the encoder and writes the file's header.
    virtual bool startWriting() = 0;
    // The output's time starts at zero whatever the source time.
    virtual void startSession(double sourceTimeSeconds) = 0;
    // Reads the buffer's samples before it returns, so their memory need only
    // last until then. Waits while earlier buffers are still being encoded, so
    // the writer is always ready for the next one.
    virtual bool append(const SampleBuffer& buffer) = 0;
    virtual void markAsFinished() = 0;
    // Drains the encoder and completes the file; status() tells the outcome.
    virtual void finishWriting() = 0;
    virtual Status status() const = 0;
    // A plain-language description of the failure, if the writer knows one.
    virtual std::optional<std::string> error() const = 0;
    virtual std::optional<FailureReason> errorReason() const = 0;
    virtual void cancelWriting() = 0;

    // Test seam: while disabled, make() returns null.
    static void setAvailableForTesting(bool available);
};

} // namespace media
