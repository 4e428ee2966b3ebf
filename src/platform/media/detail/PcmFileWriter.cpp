#include "PcmFileWriter.h"

#include "ErrorText.h"

extern "C" {
#include <libavutil/error.h>
}

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace media::detail {

namespace {

constexpr std::uint64_t realSizeLimit = 0xFFFFFFFF;
std::atomic<std::uint64_t> sizeLimit{realSizeLimit};

// A long file costs a thousand writes a gigabyte, and the buffer is still
// small enough to stay in the CPU's cache between filling it and writing it
// out: at 4 MiB appending ran some 15% slower.
constexpr std::size_t appendBufferBytes = 1 << 20;
// What each writeAt call encodes at a time, in memory of its own.
constexpr std::size_t positionalScratchBytes = 1 << 20;

// The ds64 chunk as EBU Tech 3306 lays it out with an empty table: RIFF size,
// data size and sample count as 64-bit numbers, then the table's length.
constexpr std::uint32_t ds64Bytes = 28;
constexpr std::uint32_t wavePcm = 0x0001;
constexpr std::uint32_t waveExtensible = 0xFFFE;
// KSDATAFORMAT_SUBTYPE_PCM, 00000001-0000-0010-8000-00AA00389B71, as stored.
constexpr std::array<std::uint8_t, 16> pcmSubformat = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                       0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr std::uint64_t frontCenter = 0x4;
constexpr std::uint64_t frontLeftRight = 0x3;
constexpr std::uint64_t knownSpeakers = 0x3FFFF;
// kAudioChannelLayoutTag_UseChannelBitmap: the CHAN chunk states positions as a
// bitmap whose first 18 bits mean what WAVE's dwChannelMask bits mean.
constexpr std::uint32_t useChannelBitmap = 0x10000;

using FourCC = std::array<char, 4>;

struct TagChunk {
    FourCC id;
    std::string_view text;
    // The source record: a chunk of its own beside the text chunks (WAV's
    // "tovo", AIFF's APPL signed "tovo"), which other readers skip.
    bool record = false;
};

struct TagField {
    std::string_view key;
    FourCC wav;
    FourCC aiff; // all blanks where AIFF has no such chunk
};

// INFO has no field for album_artist or composer, and AIFF's text chunks are
// only these four; what a container can't hold is left out rather than
// squeezed into a field that means something else.
constexpr FourCC none = {' ', ' ', ' ', ' '};
constexpr std::string_view recordKey = "source";
constexpr std::array<TagField, 9> tagFields = {{
    {"title", {'I', 'N', 'A', 'M'}, {'N', 'A', 'M', 'E'}},
    {"artist", {'I', 'A', 'R', 'T'}, {'A', 'U', 'T', 'H'}},
    {"album", {'I', 'P', 'R', 'D'}, none},
    {"comment", {'I', 'C', 'M', 'T'}, {'A', 'N', 'N', 'O'}},
    {"genre", {'I', 'G', 'N', 'R'}, none},
    {"copyright", {'I', 'C', 'O', 'P'}, {'(', 'c', ')', ' '}},
    {"date", {'I', 'C', 'R', 'D'}, none},
    {"encoder", {'I', 'S', 'F', 'T'}, none},
    {recordKey, {'t', 'o', 'v', 'o'}, {'A', 'P', 'P', 'L'}},
}};

// One chunk per field, the first non-empty value given for it. A NUL ends the
// text for every reader, so the chunk ends there too.
std::vector<TagChunk> tagChunks(PcmContainer container, const std::vector<TextTag>& tags)
{
    std::vector<TagChunk> chunks;
    for (const TextTag& tag : tags) {
        const auto field = std::find_if(tagFields.begin(), tagFields.end(),
                                        [&](const TagField& f) { return f.key == tag.key; });
        if (field == tagFields.end())
            continue;
        const FourCC id = container == PcmContainer::wav ? field->wav : field->aiff;
        std::string_view text(tag.value);
        text = text.substr(0, text.find('\0'));
        if (id == none || text.empty())
            continue;
        if (std::none_of(chunks.begin(), chunks.end(), [&](const TagChunk& c) { return c.id == id; }))
            chunks.push_back({id, text, field->key == recordKey});
    }
    return chunks;
}

bool standardMask(int channels, std::uint64_t mask)
{
    return (channels == 1 && mask == frontCenter) || (channels == 2 && mask == frontLeftRight);
}

std::size_t sampleBytes(int bits) { return static_cast<std::size_t>(bits / 8); }

// Why the container can't state this format and these tags, or empty if it can.
std::string formatProblem(const PcmFileFormat& format, const std::vector<TagChunk>& tags)
{
    const bool wav = format.container == PcmContainer::wav;
    if (format.sampleRate <= 0)
        return "sample rate " + std::to_string(format.sampleRate);
    if (format.bits != 8 && format.bits != 16 && format.bits != 24 && format.bits != 32)
        return std::to_string(format.bits) + "-bit samples";
    if (format.channels < 1 || format.channels > (wav ? 65535 : 32767))
        return std::to_string(format.channels) + " channels";
    const std::uint64_t frame = sampleBytes(format.bits) * static_cast<std::uint64_t>(format.channels);
    if (wav && (frame > 0xFFFF || frame * static_cast<std::uint64_t>(format.sampleRate) > 0xFFFFFFFF))
        return "frames of " + std::to_string(frame) + " bytes at " + std::to_string(format.sampleRate) + " Hz";
    if (format.channelMask != 0
        && ((format.channelMask & ~knownSpeakers) != 0 || std::popcount(format.channelMask) != format.channels))
        return "channel mask " + std::to_string(format.channelMask) + " for " + std::to_string(format.channels)
             + " channels";
    // WAV's LIST chunk states the length of all the text in 32 bits.
    std::uint64_t text = 4;
    for (const TagChunk& tag : tags)
        text += 8 + tag.text.size() + 2;
    if (text > realSizeLimit)
        return "tags of " + std::to_string(text) + " bytes";
    return {};
}

MediaError unsupportedFormat(const PcmFileFormat& format, const std::string& problem)
{
    return MediaError(FailureReason::unsupportedFormat,
                      (format.container == PcmContainer::wav ? "WAV can’t hold " : "AIFF can’t hold ") + problem);
}

// Builds a header front to back; sizes that depend on what follows are filled
// in afterwards at the offsets noted on the way.
class ByteWriter {
public:
    explicit ByteWriter(bool bigEndian) : bigEndian_(bigEndian) {}

    std::size_t size() const { return bytes_.size(); }
    void id(const FourCC& id) { bytes_.insert(bytes_.end(), id.begin(), id.end()); }
    void u16(std::uint64_t v) { put(v, 2); }
    void u32(std::uint64_t v) { put(v, 4); }
    void u64(std::uint64_t v) { put(v, 8); }
    void raw(const void* data, std::size_t size)
    {
        const auto* p = static_cast<const std::uint8_t*>(data);
        bytes_.insert(bytes_.end(), p, p + size);
    }
    void zeros(std::size_t count) { bytes_.insert(bytes_.end(), count, 0); }
    // IFF and RIFF both start every chunk at an even offset.
    void padToEven()
    {
        if (bytes_.size() & 1)
            bytes_.push_back(0);
    }

    void idAt(std::size_t at, const FourCC& id) { std::copy(id.begin(), id.end(), bytes_.begin() + at); }
    void u32At(std::size_t at, std::uint64_t v) { putAt(at, v, 4); }
    void u64At(std::size_t at, std::uint64_t v) { putAt(at, v, 8); }

    std::vector<std::uint8_t> take() { return std::move(bytes_); }

private:
    std::uint8_t byte(std::uint64_t v, int width, int i) const
    {
        return static_cast<std::uint8_t>(v >> 8 * (bigEndian_ ? width - 1 - i : i));
    }
    void put(std::uint64_t v, int width)
    {
        for (int i = 0; i < width; ++i)
            bytes_.push_back(byte(v, width, i));
    }
    void putAt(std::size_t at, std::uint64_t v, int width)
    {
        for (int i = 0; i < width; ++i)
            bytes_.at(at + static_cast<std::size_t>(i)) = byte(v, width, i);
    }

    bool bigEndian_;
    std::vector<std::uint8_t> bytes_;
};

std::uint64_t frameBytesOf(const PcmFileFormat& format)
{
    return sampleBytes(format.bits) * static_cast<std::uint64_t>(format.channels);
}

std::uint64_t paddedDataBytes(const PcmFileFormat& format, std::uint64_t frames)
{
    const std::uint64_t bytes = frames * frameBytesOf(format);
    return bytes + (bytes & 1);
}

// The header as it stands in front of `frames` frames. Its length doesn't depend
// on the count, so finishing rewrites it in place.
std::vector<std::uint8_t> wavHeader(const PcmFileFormat& format, const std::vector<TagChunk>& tags,
                                    std::uint64_t frames, std::uint64_t limit)
{
    const std::uint64_t frameBytes = frameBytesOf(format);
    ByteWriter out(false);
    out.id({'R', 'I', 'F', 'F'});
    out.u32(0);
    out.id({'W', 'A', 'V', 'E'});
    const std::size_t ds64At = out.size();
    out.id({'J', 'U', 'N', 'K'});
    out.u32(ds64Bytes);
    out.zeros(ds64Bytes);

    // WAVE_FORMAT_PCM only promises mono or stereo of at most 16 bits in the usual
    // positions; anything else needs EXTENSIBLE to say how wide the samples are
    // and where the speakers stand.
    const bool extensible = format.channels > 2 || format.bits > 16
                         || (format.channelMask != 0 && !standardMask(format.channels, format.channelMask));
    out.id({'f', 'm', 't', ' '});
    out.u32(extensible ? 40 : 16);
    out.u16(extensible ? waveExtensible : wavePcm);
    out.u16(static_cast<std::uint64_t>(format.channels));
    out.u32(static_cast<std::uint64_t>(format.sampleRate));
    out.u32(static_cast<std::uint64_t>(format.sampleRate) * frameBytes);
    out.u16(frameBytes);
    out.u16(sampleBytes(format.bits) * 8);
    if (extensible) {
        out.u16(22);
        out.u16(static_cast<std::uint64_t>(format.bits));
        out.u32(format.channelMask);
        out.raw(pcmSubformat.data(), pcmSubformat.size());
    }

    if (std::any_of(tags.begin(), tags.end(), [](const TagChunk& t) { return !t.record; })) {
        const std::size_t listAt = out.size();
        out.id({'L', 'I', 'S', 'T'});
        out.u32(0);
        out.id({'I', 'N', 'F', 'O'});
        for (const TagChunk& tag : tags) {
            if (tag.record)
                continue;
            // INFO text is a ZSTR: the size counts the NUL, not the pad byte.
            out.id(tag.id);
            out.u32(tag.text.size() + 1);
            out.raw(tag.text.data(), tag.text.size());
            out.zeros(1);
            out.padToEven();
        }
        out.u32At(listAt + 4, out.size() - listAt - 8);
    }
    for (const TagChunk& tag : tags) {
        if (!tag.record)
            continue;
        out.id(tag.id);
        out.u32(tag.text.size());
        out.raw(tag.text.data(), tag.text.size());
        out.padToEven();
    }

    out.id({'d', 'a', 't', 'a'});
    const std::size_t dataSizeAt = out.size();
    out.u32(0);

    const std::uint64_t dataBytes = frames * frameBytes;
    const std::uint64_t riffBytes = out.size() - 8 + dataBytes + (dataBytes & 1);
    if (riffBytes <= limit) {
        out.u32At(4, riffBytes);
        out.u32At(dataSizeAt, dataBytes);
        return out.take();
    }
    // Past the limit the header becomes RF64 where it stands: JUNK was reserved
    // right after WAVE at ds64's size, so no byte of what follows moves. The
    // 32-bit sizes say "see ds64".
    out.idAt(0, {'R', 'F', '6', '4'});
    out.u32At(4, 0xFFFFFFFF);
    out.idAt(ds64At, {'d', 's', '6', '4'});
    out.u64At(ds64At + 8, riffBytes);
    out.u64At(ds64At + 16, dataBytes);
    out.u64At(ds64At + 24, frames);
    out.u32At(dataSizeAt, 0xFFFFFFFF);
    return out.take();
}

// COMM states the rate as an 80-bit IEEE 754 extended number; a whole number
// of hertz converts exactly, with the integer bit explicit.
void putExtended(ByteWriter& out, int rate)
{
    const auto value = static_cast<std::uint64_t>(rate);
    const int exponent = std::bit_width(value) - 1;
    out.u16(16383 + static_cast<std::uint64_t>(exponent));
    out.u64(value << (63 - exponent));
}

std::vector<std::uint8_t> aiffHeader(const PcmFileFormat& format, const std::vector<TagChunk>& tags,
                                     std::uint64_t frames)
{
    ByteWriter out(true);
    out.id({'F', 'O', 'R', 'M'});
    out.u32(0);
    out.id({'A', 'I', 'F', 'F'});

    out.id({'C', 'O', 'M', 'M'});
    out.u32(18);
    out.u16(static_cast<std::uint64_t>(format.channels));
    out.u32(frames);
    out.u16(static_cast<std::uint64_t>(format.bits));
    putExtended(out, format.sampleRate);

    // Plain AIFF can't state speaker positions; Apple's CHAN chunk can, and
    // readers that don't know it skip it like any other chunk.
    if (format.channelMask != 0 && !standardMask(format.channels, format.channelMask)) {
        out.id({'C', 'H', 'A', 'N'});
        out.u32(12);
        out.u32(useChannelBitmap);
        out.u32(format.channelMask);
        out.u32(0); // no channel descriptions follow
    }

    // Text chunks count only their text; the pad byte of an odd one isn't
    // part of the chunk.
    for (const TagChunk& tag : tags) {
        out.id(tag.id);
        if (tag.record) {
            out.u32(4 + tag.text.size());
            out.id({'t', 'o', 'v', 'o'});
        } else {
            out.u32(tag.text.size());
        }
        out.raw(tag.text.data(), tag.text.size());
        out.padToEven();
    }

    const std::uint64_t dataBytes = frames * frameBytesOf(format);
    out.id({'S', 'S', 'N', 'D'});
    out.u32(8 + dataBytes);
    out.u32(0); // offset: the samples start right after blockSize
    out.u32(0); // blockSize: no alignment asked for
    out.u32At(4, out.size() - 8 + dataBytes + (dataBytes & 1));
    return out.take();
}

std::vector<std::uint8_t> header(const PcmFileFormat& format, const std::vector<TagChunk>& tags,
                                 std::uint64_t frames, std::uint64_t limit)
{
    return format.container == PcmContainer::wav ? wavHeader(format, tags, frames, limit)
                                                 : aiffHeader(format, tags, frames);
}

// The complete file's length behind a header of headerBytes, or nothing past
// what a file can be.
std::optional<std::uint64_t> totalBytes(const PcmFileFormat& format, std::uint64_t headerBytes, std::int64_t frames)
{
    const std::uint64_t room = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) - headerBytes - 1;
    if (frames < 0 || static_cast<std::uint64_t>(frames) > room / frameBytesOf(format))
        return std::nullopt;
    return headerBytes + paddedDataBytes(format, static_cast<std::uint64_t>(frames));
}

bool holds(const PcmFileFormat& format, std::optional<std::uint64_t> bytes, std::uint64_t limit)
{
    return bytes && (format.container == PcmContainer::wav || *bytes - 8 <= limit);
}

// The encoders run over blocks of a fixed count so that GCC's cheapest
// vectoriser (-O2) takes them, with the samples after the last block done one
// by one. Byte shuffles need SSSE3, beyond the x86-64 baseline, so each encoder
// is also built for SSSE3 and AVX2 and the CPU picks one at load time.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TOVO_VECTOR_CLONES __attribute__((target_clones("default", "ssse3", "avx2")))
#else
#define TOVO_VECTOR_CLONES
#endif

template <typename T>
T load(const std::uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
void store(std::uint8_t* p, T v)
{
    std::memcpy(p, &v, sizeof v);
}

// 8-bit AIFF samples are signed, libswresample's 8-bit samples unsigned.
inline void flipSign8(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, std::size_t i)
{
    out[i] = in[i] ^ 0x80;
}

inline void swap16(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, std::size_t i)
{
    store(out + 2 * i, __builtin_bswap16(load<std::uint16_t>(in + 2 * i)));
}

inline void swap32(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, std::size_t i)
{
    store(out + 4 * i, __builtin_bswap32(load<std::uint32_t>(in + 4 * i)));
}

// 24-bit samples are the top three bytes of each native int32.
inline void pack24Little(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, std::size_t i)
{
    const auto v = load<std::uint32_t>(in + 4 * i);
    out[3 * i] = static_cast<std::uint8_t>(v >> 8);
    out[3 * i + 1] = static_cast<std::uint8_t>(v >> 16);
    out[3 * i + 2] = static_cast<std::uint8_t>(v >> 24);
}

// Swapping first and then packing the low three bytes vectorises into a
// single shuffle; picking the bytes out highest first came out more than
// twice as slow with GCC 12.
inline void pack24Big(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, std::size_t i)
{
    const auto v = __builtin_bswap32(load<std::uint32_t>(in + 4 * i));
    out[3 * i] = static_cast<std::uint8_t>(v);
    out[3 * i + 1] = static_cast<std::uint8_t>(v >> 8);
    out[3 * i + 2] = static_cast<std::uint8_t>(v >> 16);
}

// Inlined into each clone below (clang can't clone templates), so every clone
// vectorises the step for its own instruction set.
template <auto Step>
[[gnu::always_inline]] inline void inBlocks(const std::uint8_t* __restrict in, std::uint8_t* __restrict out,
                                            std::size_t samples)
{
    constexpr std::size_t block = 64;
    std::size_t i = 0;
    for (; i + block <= samples; i += block)
        for (std::size_t j = 0; j < block; ++j)
            Step(in, out, i + j);
    for (; i < samples; ++i)
        Step(in, out, i);
}

TOVO_VECTOR_CLONES void encodeFlipSign8(const std::uint8_t* __restrict in, std::uint8_t* __restrict out,
                                        std::size_t samples)
{
    inBlocks<flipSign8>(in, out, samples);
}

TOVO_VECTOR_CLONES void encodeSwap16(const std::uint8_t* __restrict in, std::uint8_t* __restrict out,
                                     std::size_t samples)
{
    inBlocks<swap16>(in, out, samples);
}

TOVO_VECTOR_CLONES void encodeSwap32(const std::uint8_t* __restrict in, std::uint8_t* __restrict out,
                                     std::size_t samples)
{
    inBlocks<swap32>(in, out, samples);
}

TOVO_VECTOR_CLONES void encodePack24Little(const std::uint8_t* __restrict in, std::uint8_t* __restrict out,
                                           std::size_t samples)
{
    inBlocks<pack24Little>(in, out, samples);
}

TOVO_VECTOR_CLONES void encodePack24Big(const std::uint8_t* __restrict in, std::uint8_t* __restrict out,
                                        std::size_t samples)
{
    inBlocks<pack24Big>(in, out, samples);
}

using Encoder = void (*)(const std::uint8_t*, std::uint8_t*, std::size_t);

// How samples become the file's bytes; null when they already are.
Encoder encoderFor(const PcmFileFormat& format)
{
    const bool bigEndianFile = format.container == PcmContainer::aiff;
    const bool swap = bigEndianFile != (std::endian::native == std::endian::big);
    switch (format.bits) {
    case 8: return bigEndianFile ? encodeFlipSign8 : nullptr;
    case 16: return swap ? encodeSwap16 : nullptr;
    case 24: return bigEndianFile ? encodePack24Big : encodePack24Little;
    default: return swap ? encodeSwap32 : nullptr;
    }
}

// What each sample takes in the caller's buffer.
std::size_t inputSampleBytes(int bits) { return bits == 24 ? 4 : sampleBytes(bits); }

MediaError systemWriteError(int err) { return writeError(AVERROR(err), err); }

} // namespace

std::vector<TextTag> textTags(const MediaIdentity& identity)
{
    const MediaTags& t = identity.tags;
    // Without a date of its own, the day the movie was made.
    const std::string date = t.date.empty() ? t.creationTime.substr(0, 10) : t.date;
    std::vector<TextTag> tags;
    for (const auto& [key, value] :
         {std::pair<const char*, const std::string*>{"title", &t.title}, {"artist", &t.artist}, {"album", &t.album},
          {"album_artist", &t.albumArtist}, {"composer", &t.composer}, {"date", &date}, {"comment", &t.comment},
          {"genre", &t.genre}, {"copyright", &t.copyright}, {"encoder", &identity.encoder},
          {"source", &identity.source}})
        if (!value->empty())
            tags.push_back({key, *value});
    return tags;
}

MediaError aiffTooLongError()
{
    return MediaError(FailureReason::tooLongForAiff);
}

PcmFileWriter::PcmFileWriter(int fd, const PcmFileFormat& format, const std::vector<TextTag>& tags)
    : fd_(fd), format_(format), tags_(tags), sizeLimit_(sizeLimit.load()), writeBehind_(fd)
{
    const std::vector<TagChunk> chunks = tagChunks(format_.container, tags_);
    if (const std::string problem = formatProblem(format_, chunks); !problem.empty())
        throw unsupportedFormat(format_, problem);
    // pwrite on a descriptor opened with O_APPEND writes at the end whatever
    // the offset (Linux), which would scramble every segment.
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0)
        throw systemWriteError(errno);
    if (flags & O_APPEND)
        throw std::invalid_argument("PcmFileWriter needs a descriptor without O_APPEND");
    frameBytes_ = frameBytesOf(format_);
    appendCapacity_ = std::max<std::size_t>(1, appendBufferBytes / frameBytes_) * frameBytes_;
    const std::vector<std::uint8_t> empty = header(format_, chunks, 0, sizeLimit_);
    dataOffset_ = empty.size();
    writeFully(empty.data(), empty.size(), 0);
}

PcmFileWriter::~PcmFileWriter() = default;

void PcmFileWriter::append(const void* samples, std::int64_t frames)
{
    checkUsable();
    if (frames < 0 || (frames > 0 && !samples))
        throw std::invalid_argument("PcmFileWriter::append: no samples");
    if (frames == 0)
        return;
    if (frames > std::numeric_limits<std::int64_t>::max() - appendedFrames_)
        throw std::invalid_argument("PcmFileWriter::append: frame count out of range");
    refuseBeyondLimit(appendedFrames_ + frames);
    const Encoder encode = encoderFor(format_);
    const std::size_t inFrameBytes = inputSampleBytes(format_.bits) * static_cast<std::size_t>(format_.channels);
    const auto* in = static_cast<const std::uint8_t*>(samples);
    std::int64_t left = frames;
    while (left > 0) {
        // A piece as big as the buffer that needs no encoding skips the copy.
        if (appendUsed_ == 0 && !encode && static_cast<std::uint64_t>(left) * frameBytes_ >= appendCapacity_) {
            const std::uint64_t offset = dataOffset_ + static_cast<std::uint64_t>(appendedFrames_) * frameBytes_;
            appendedFrames_ += left;
            writeFully(in, static_cast<std::size_t>(left) * frameBytes_, offset);
            writeBehind_.wrote(static_cast<off_t>(offset + static_cast<std::uint64_t>(left) * frameBytes_));
            return;
        }
        if (!appendBuffer_)
            appendBuffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(appendCapacity_);
        const std::int64_t n = std::min(left, static_cast<std::int64_t>((appendCapacity_ - appendUsed_) / frameBytes_));
        std::uint8_t* out = appendBuffer_.get() + appendUsed_;
        if (encode)
            encode(in, out, static_cast<std::size_t>(n) * static_cast<std::size_t>(format_.channels));
        else
            std::memcpy(out, in, static_cast<std::size_t>(n) * frameBytes_);
        in += static_cast<std::size_t>(n) * inFrameBytes;
        appendUsed_ += static_cast<std::size_t>(n) * frameBytes_;
        appendedFrames_ += n;
        left -= n;
        if (appendUsed_ == appendCapacity_)
            flushAppended();
    }
}

void PcmFileWriter::flushAppended()
{
    if (appendUsed_ == 0)
        return;
    const std::size_t used = appendUsed_;
    const std::uint64_t offset = dataOffset_ + static_cast<std::uint64_t>(appendedFrames_) * frameBytes_ - used;
    appendUsed_ = 0;
    writeFully(appendBuffer_.get(), used, offset);
    writeBehind_.wrote(static_cast<off_t>(offset + used));
}

void PcmFileWriter::writeAt(std::int64_t frame, const void* samples, std::int64_t frames)
{
    checkUsable();
    if (frame < 0 || frames < 0 || (frames > 0 && !samples))
        throw std::invalid_argument("PcmFileWriter::writeAt: no samples or a negative frame");
    if (frames == 0)
        return;
    if (frame > std::numeric_limits<std::int64_t>::max() - frames)
        throw std::invalid_argument("PcmFileWriter::writeAt: frame out of range");
    refuseBeyondLimit(frame + frames);
    const Encoder encode = encoderFor(format_);
    const auto* in = static_cast<const std::uint8_t*>(samples);
    std::uint64_t offset = dataOffset_ + static_cast<std::uint64_t>(frame) * frameBytes_;
    if (!encode) {
        writeFully(in, static_cast<std::size_t>(frames) * frameBytes_, offset);
        return;
    }
    // Each call encodes into scratch of its own: threads share only the descriptor.
    const auto perPass = std::min<std::int64_t>(
        frames, static_cast<std::int64_t>(std::max<std::size_t>(1, positionalScratchBytes / frameBytes_)));
    auto scratch = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(perPass) * frameBytes_);
    const std::size_t inFrameBytes = inputSampleBytes(format_.bits) * static_cast<std::size_t>(format_.channels);
    while (frames > 0) {
        const std::int64_t n = std::min(frames, perPass);
        encode(in, scratch.get(), static_cast<std::size_t>(n) * static_cast<std::size_t>(format_.channels));
        writeFully(scratch.get(), static_cast<std::size_t>(n) * frameBytes_, offset);
        in += static_cast<std::size_t>(n) * inFrameBytes;
        offset += static_cast<std::uint64_t>(n) * frameBytes_;
        frames -= n;
    }
}

void PcmFileWriter::finish(std::int64_t frames)
{
    checkUsable();
    if (frames < 0)
        throw std::invalid_argument("PcmFileWriter::finish: negative frame count");
    refuseBeyondLimit(frames);
    flushAppended();
    const std::uint64_t dataBytes = static_cast<std::uint64_t>(frames) * frameBytes_;
    const std::uint64_t end = dataOffset_ + paddedDataBytes(format_, static_cast<std::uint64_t>(frames));
    if (dataBytes & 1) {
        const std::uint8_t pad = 0;
        writeFully(&pad, 1, dataOffset_ + dataBytes);
    }
    struct stat info {};
    if (::fstat(fd_, &info) != 0)
        fail(systemWriteError(errno));
    // Cuts off what was written past the last frame, and lengthens a file whose
    // last segment never came. Only a regular file has a length to set.
    if (S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) != end
        && ::ftruncate(fd_, static_cast<off_t>(end)) != 0)
        fail(systemWriteError(errno));
    // The header goes last, so that it claims the audio only once the audio is there.
    const std::vector<std::uint8_t> complete =
        header(format_, tagChunks(format_.container, tags_), static_cast<std::uint64_t>(frames), sizeLimit_);
    writeFully(complete.data(), complete.size(), 0);
    finished_ = true;
}

std::uint64_t PcmFileWriter::fileSize(const PcmFileFormat& format, std::int64_t frames,
                                      const std::vector<TextTag>& tags)
{
    const std::vector<TagChunk> chunks = tagChunks(format.container, tags);
    if (const std::string problem = formatProblem(format, chunks); !problem.empty())
        throw unsupportedFormat(format, problem);
    const std::uint64_t headerBytes = header(format, chunks, 0, realSizeLimit).size();
    return totalBytes(format, headerBytes, frames).value_or(std::numeric_limits<std::uint64_t>::max());
}

bool PcmFileWriter::fits(const PcmFileFormat& format, std::int64_t frames, const std::vector<TextTag>& tags)
{
    const std::vector<TagChunk> chunks = tagChunks(format.container, tags);
    if (!formatProblem(format, chunks).empty())
        return false;
    const std::uint64_t headerBytes = header(format, chunks, 0, realSizeLimit).size();
    return holds(format, totalBytes(format, headerBytes, frames), sizeLimit.load());
}

void PcmFileWriter::setSizeLimitForTesting(std::uint64_t bytes)
{
    sizeLimit = bytes == 0 ? realSizeLimit : std::min(bytes, realSizeLimit);
}

void PcmFileWriter::refuseBeyondLimit(std::int64_t endFrame)
{
    const std::optional<std::uint64_t> bytes = totalBytes(format_, dataOffset_, endFrame);
    if (!bytes)
        throw std::invalid_argument("PcmFileWriter: a frame past what any file can hold");
    // Refused before anything is written: gigabytes that can't be saved would
    // only fill the disk.
    if (!holds(format_, bytes, sizeLimit_))
        fail(aiffTooLongError());
}

void PcmFileWriter::writeFully(const std::uint8_t* bytes, std::size_t size, std::uint64_t offset)
{
    while (size > 0) {
        const ssize_t n = ::pwrite(fd_, bytes, size, static_cast<off_t>(offset));
        if (n > 0) {
            bytes += n;
            size -= static_cast<std::size_t>(n);
            offset += static_cast<std::uint64_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // A write that makes no progress without an error means no room is left.
        fail(systemWriteError(n < 0 ? errno : ENOSPC));
    }
}

void PcmFileWriter::checkUsable() const
{
    if (failed_.load(std::memory_order_acquire)) {
        const std::lock_guard lock(failureMutex_);
        throw *failure_;
    }
    if (finished_.load(std::memory_order_acquire))
        throw std::logic_error("PcmFileWriter used after finish()");
}

void PcmFileWriter::fail(const MediaError& error)
{
    const std::lock_guard lock(failureMutex_);
    // The first failure is the one that explains the others; a thread that
    // fails later reports that same one.
    if (!failure_) {
        failure_ = error;
        failed_.store(true, std::memory_order_release);
    }
    throw *failure_;
}

} // namespace media::detail
