/*
 * Builds a PCM audio file out of segments that can be filled side by side. Opening checks the
 * settings and creates the shared writer; each segment then converts interleaved float buffers
 * through its own conversion, gathers the result in memory and writes it at its own frame
 * position. The segments share just the file's Impl, which they hold by reference, so the file
 * must outlive them. Each segment has to be finished before close() is given the total frame
 * count.
 */
#include "SegmentedAudioFile.h"

#include "MediaError.h"
#include "detail/PcmConversion.h"
#include "detail/PcmFileOutput.h"

extern "C" {
#include <libavutil/samplefmt.h>
}

#include <climits>
#include <cmath>
#include <vector>

namespace media {

namespace {

using R = FailureReason;
using Container = AudioFileSettings::Container;

} // namespace

struct SegmentedAudioFile::Impl {
    AudioFormat format;
    detail::PcmSpec input;
    detail::PcmSpec output;
    detail::PcmFileWriter writer;
};

struct SegmentedAudioFile::Segment::Impl {
    Impl(SegmentedAudioFile::Impl& file, std::int64_t first)
        : file(file), conversion(file.input, file.output), next(first)
    {
    }
    // Refers to the heap object behind the file, so moving the SegmentedAudioFile leaves it valid,
    // while destroying or assigning over that file does not.
    SegmentedAudioFile::Impl& file;
    detail::PcmConversion conversion;
    // Samples gathered for one large write: every write to a file takes its
    // inode's lock, which many segments writing small pieces would fight over.
    std::vector<std::uint8_t> samples;
    // Counted in frames, not bytes; samples may be longer than this after a flush.
    std::int64_t held = 0;
    // The file frame at which the first held frame belongs.
    std::int64_t next;

    void flush()
    {
        if (held == 0)
            return;
        // Position and count change after the write, so a write that throws leaves both as they
        // were.
        file.writer.writeAt(next, samples.data(), held);
        next += held;
        held = 0;
    }
};

namespace {
// Tested after a buffer has been added, so a write can be larger. At 4 bytes a frame the limit is
// reached at 131072 frames.
constexpr std::size_t segmentWriteBytes = 512 << 10;
}

SegmentedAudioFile SegmentedAudioFile::openForWriting(int descriptor, const AudioFileSettings& settings)
{
    // A layout that disagrees with the channel count gives way to the standard one for that count.
    const ChannelLayout layout = settings.layout.channels() == settings.channels
                                     ? settings.layout
                                     : ChannelLayout::standard(settings.channels);
    const std::vector<detail::TextTag> tags = detail::textTags(settings.identity);
    const detail::PcmFileFormat fileFormat = detail::checkedPcmFileFormat(settings, layout, tags);
    const double rate = settings.sampleRate;
    const int wholeRate = fileFormat.sampleRate;
    const AudioFormat processing = AudioFormat::float32Interleaved(rate, layout);
    return SegmentedAudioFile(std::unique_ptr<Impl>(
        new Impl{processing,
                 {AV_SAMPLE_FMT_FLT, wholeRate, layout},
                 {detail::nativePcmFormat(settings.bitDepth), wholeRate, layout},
                 detail::PcmFileWriter(descriptor, fileFormat, tags)}));
}

SegmentedAudioFile::SegmentedAudioFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SegmentedAudioFile::SegmentedAudioFile(SegmentedAudioFile&&) noexcept = default;
SegmentedAudioFile& SegmentedAudioFile::operator=(SegmentedAudioFile&&) noexcept = default;
SegmentedAudioFile::~SegmentedAudioFile() = default;

const AudioFormat& SegmentedAudioFile::processingFormat() const { return impl_->format; }

SegmentedAudioFile::Segment SegmentedAudioFile::segment(std::int64_t firstFrame)
{
    return Segment(std::make_unique<Segment::Impl>(*impl_, firstFrame));
}

void SegmentedAudioFile::close(std::int64_t frames) { impl_->writer.finish(frames); }

SegmentedAudioFile::Segment::Segment(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SegmentedAudioFile::Segment::Segment(Segment&&) noexcept = default;
SegmentedAudioFile::Segment& SegmentedAudioFile::Segment::operator=(Segment&&) noexcept = default;
SegmentedAudioFile::Segment::~Segment() = default;

void SegmentedAudioFile::Segment::write(const PcmBuffer& buffer)
{
    Impl& d = *impl_;
    // The conversion below reads plane 0 as interleaved floats at the file's rate, so another
    // format would be misread.
    if (!(buffer.format() == d.file.format))
        throw MediaError(R::conversionFailed, "buffer not in the processing format");
    const auto frames = static_cast<int>(std::min<std::uint32_t>(buffer.frameLength(), INT_MAX));
    if (frames == 0)
        return;
    // Same rate on both sides: the conversion gives exactly as many frames as it takes.
    const std::size_t frameBytes = static_cast<std::size_t>(av_get_bytes_per_sample(d.file.output.format))
                                 * static_cast<std::size_t>(d.file.output.channels());
    const std::size_t at = static_cast<std::size_t>(d.held) * frameBytes;
    // With 1000 frames held at 4 bytes each, 500 more go in at byte 4000 and the vector grows to
    // 6000. After a flush held is 0, so the old bytes are overwritten and their storage is used
    // again.
    d.samples.resize(at + static_cast<std::size_t>(frames) * frameBytes);
    std::uint8_t* out[] = {d.samples.data() + at};
    const std::uint8_t* in[] = {buffer.plane(0)};
    const int got = d.conversion.run(out, frames, in, frames);
    d.held += got;
    if (static_cast<std::size_t>(d.held) * frameBytes >= segmentWriteBytes)
        d.flush();
}

void SegmentedAudioFile::Segment::finish()
{
    // The buffer is released only after the flush, and a second call finds nothing held and writes
    // nothing.
    impl_->flush();
    impl_->samples = {};
}

} // namespace media
