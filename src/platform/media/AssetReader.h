#pragma once

#include "FailureReason.h"
#include "MediaAsset.h"
#include "SampleBuffer.h"

#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace media {

// Reads one audio track of an asset as a sequence of sample buffers. Only that
// track's packets are read from the file; every other stream is discarded, so
// video is never decoded. A plain-PCM output hands the samples on as stored;
// a decoding output gives 32-bit float interleaved PCM at the track's own rate
// and channel count. A packet that fails to decode is skipped, as a player
// would; a failure to read the file puts the reader in its failed state.
//
// Once reading has started, a thread of the reader's own demuxes and decodes
// a few buffers ahead of the caller, so that decoding overlaps with whatever
// the caller does with each buffer. The caller still sees one sequence: a
// failure or the end shows in status() only once every buffer before it has
// been taken. The reader is used from one thread at a time.
class AssetReader {
public:
    enum class Status { unknown, reading, completed, failed, cancelled };

    // The first reader of an asset reads through the asset's own view of the
    // file, so the container's index is held once; any later one opens its own.
    // Throws MediaError.
    AssetReader(const MediaAsset& asset, std::stop_token stop = {});
    // A reader that takes its packets straight from the file by the track's
    // shared index (MediaAsset::trackIndex), through a descriptor of its own:
    // many such readers of one long file cost one index between them. The
    // asset gives the track's facts and must outlive the reader; nothing reads
    // through it. Throws MediaError.
    AssetReader(const MediaAsset& asset, std::shared_ptr<const TrackIndex> index, std::stop_token stop = {});
    AssetReader(AssetReader&&) noexcept;
    AssetReader& operator=(AssetReader&&) noexcept;
    ~AssetReader();

    // False when the track doesn't exist, isn't audio, states a rate AudioFormat can't use, or (decoding) no
    // decoder can be opened for it.
    bool canAddOutput(AssetTrack track, bool decodeToFloat) const;
    // One output per reader. Call only after canAddOutput said yes.
    void addOutput(AssetTrack track, bool decodeToFloat);

    // Reads only frames [from, to) of the track's presentation timeline,
    // counted at rate (the rate the decoder gives; frame t plays at t / rate
    // seconds, so a track that starts late starts past 0): the demuxer seeks before
    // from, less preRoll frames that settle the decoder and are never handed
    // on. Set before startReading. A buffer without a timestamp or at another
    // rate fails the read.
    void setFrameRange(std::int64_t from, std::int64_t to, std::int64_t preRoll, int rate);

    // The frames of the range (as setFrameRange counts them) this reader
    // answers for: only damaged packets that start there count, so readers of
    // neighbouring parts count each one once between them. Such a reader
    // leaves the verdict on the whole track to its caller (presentedPackets,
    // damagedPackets), but for damage that alone is too much. Set before startReading.
    void setOwnFrames(std::int64_t from, std::int64_t to);
    // Damaged packets counted so far, each made silence of its length.
    std::int64_t damagedPackets() const;

    // False on failure; status() is then failed and errorDescription() says why.
    bool startReading();
    // The next buffer in presentation order, or nothing at the end, after a
    // failure, or once cancelled.
    std::optional<SampleBuffer> copyNextSampleBuffer();
    Status status() const;
    // A plain-language description of the failure; empty when there is none.
    std::string errorDescription() const;
    // Why reading failed; decodingFailed when it didn't.
    FailureReason errorReason() const;
    // Stops the decoding thread and waits for it; so does destruction.
    void cancelReading();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace media
