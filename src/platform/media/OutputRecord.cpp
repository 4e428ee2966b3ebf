/*
 * Tells an audio file's container by its leading bytes, then walks that container's own structure
 * to pull out the stored source text and the playing time. readOutputRecord opens the file and
 * hands a FileBytes to one reader, which steps from header to header and reads just the parts it
 * needs. Each read is held to the length measured at opening, and a walk stops at a header it
 * can't read. Source and seconds are found independently, so either can be present without the
 * other.
 */
#include "OutputRecord.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace media {

namespace {

// A record is a line of text; anything longer than this isn't one of ours.
constexpr std::uint64_t recordLimit = 4096;

// Bounded reads from a descriptor it borrows and doesn't close. It uses pread and so keeps no
// position, which lets the readers jump about in any order.
class FileBytes {
public:
    FileBytes(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    std::uint64_t size() const { return size_; }

    bool read(std::uint64_t offset, void* into, std::size_t n) const
    {
        // Compares n with what is left after offset, since offset + n could wrap for numbers taken
        // from a file. With a size of 100 and an offset of 96, n may be at most 4.
        if (offset > size_ || n > size_ - offset)
            return false;
        auto* p = static_cast<std::uint8_t*>(into);
        while (n > 0) {
            const ssize_t got = ::pread(fd_, p, n, static_cast<off_t>(offset));
            // A signal came before any byte did, so the same read is tried again.
            if (got < 0 && errno == EINTR)
                continue;
            // Zero means the file has become shorter than size_ since it was measured; without
            // this exit the loop would not end.
            if (got <= 0)
                return false;
            p += got;
            n -= static_cast<std::size_t>(got);
            offset += static_cast<std::uint64_t>(got);
        }
        return true;
    }
    std::optional<std::string> text(std::uint64_t offset, std::uint64_t n) const
    {
        // Checked before the string is made, so a damaged size can't ask for a huge allocation.
        if (n > recordLimit)
            return std::nullopt;
        std::string s(n, '\0');
        if (!read(offset, s.data(), n))
            return std::nullopt;
        return s;
    }

private:
    int fd_;
    std::uint64_t size_;
};

// Bytes 00 00 01 02 give 258. n may be at most 8, or the leading bytes are shifted out.
std::uint64_t big(const std::uint8_t* p, int n)
{
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i)
        v = v << 8 | p[i];
    return v;
}

// Starts from the last byte, the most significant one: 02 01 00 00 gives 258.
std::uint64_t little(const std::uint8_t* p, int n)
{
    std::uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

bool is(const std::uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

// One MPEG-4 box: where its contents start and end.
struct Box {
    std::array<std::uint8_t, 4> type{};
    std::uint64_t body = 0;
    std::uint64_t end = 0;
};

// Accepts a box only if it lies wholly inside its parent. The end it returns is at least 8 bytes
// past at, which is what lets callers step from end to end and be sure to finish.
std::optional<Box> boxAt(const FileBytes& file, std::uint64_t at, std::uint64_t parentEnd)
{
    std::uint8_t h[16];
    if (at + 8 > parentEnd || !file.read(at, h, 8))
        return std::nullopt;
    Box box;
    std::memcpy(box.type.data(), h + 4, 4);
    std::uint64_t size = big(h, 4);
    box.body = at + 8;
    // Size 1 says the real size follows as 64 bits, which moves the contents from offset 8 to 16;
    // size 0 says the box runs to its parent's end.
    if (size == 1) {
        if (!file.read(at + 8, h + 8, 8))
            return std::nullopt;
        size = big(h + 8, 8);
        box.body = at + 16;
    } else if (size == 0) {
        size = parentEnd - at;
    }
    // A size counts its own header, so less than 8 (16 in the long form) can't be right. The upper
    // bound is tested by subtraction because at + size could wrap.
    if (size < box.body - at || size > parentEnd - at)
        return std::nullopt;
    box.end = at + size;
    return box;
}

// Gives the first box of this type among the siblings in [from, end), without looking inside them.
// A malformed sibling ends the search, as only its size tells where the next one starts.
std::optional<Box> child(const FileBytes& file, std::uint64_t from, std::uint64_t end, const char* type)
{
    for (std::uint64_t at = from; at < end;) {
        auto box = boxAt(file, at, end);
        if (!box)
            return std::nullopt;
        if (is(box->type.data(), type))
            return box;
        at = box->end;
    }
    return std::nullopt;
}

// moov/udta/meta/ilst/----, whose mean and name say it is ours, holds the
// record in its data box as UTF-8 after 8 bytes of type and locale.
std::optional<SourceRecord> m4aSource(const FileBytes& file, const Box& moov)
{
    auto udta = child(file, moov.body, moov.end, "udta");
    auto meta = udta ? child(file, udta->body, udta->end, "meta") : std::nullopt;
    // The contents of meta open with 4 bytes of version and flags; its child boxes come after
    // them.
    auto ilst = meta ? child(file, meta->body + 4, meta->end, "ilst") : std::nullopt;
    for (std::uint64_t at = ilst ? ilst->body : 0; ilst && at < ilst->end;) {
        auto item = boxAt(file, at, ilst->end);
        if (!item)
            return std::nullopt;
        // Moves on before the type test, so that the continue below goes to the next item.
        at = item->end;
        if (!is(item->type.data(), "----"))
            continue;
        std::optional<std::string> mean, name, data;
        for (std::uint64_t in = item->body; in < item->end;) {
            auto part = boxAt(file, in, item->end);
            if (!part || part->end - part->body < 4)
                break;
            in = part->end;
            // mean and name have 4 bytes ahead of their text, data has 8. The test that follows
            // keeps the length subtraction from wrapping in a box shorter than that.
            const std::uint64_t skip = is(part->type.data(), "data") ? 8 : 4;
            if (part->end - part->body < skip)
                break;
            auto text = file.text(part->body + skip, part->end - part->body - skip);
            if (is(part->type.data(), "mean"))
                mean = text;
            else if (is(part->type.data(), "name"))
                name = text;
            else if (is(part->type.data(), "data"))
                data = text;
        }
        // Compared once the whole item is read, so its parts may come in any order. An item with
        // another mean or name, or without data, leaves the search to go on.
        if (mean == "com.tovo.TovoExtract" && name == "source" && data)
            return SourceRecord::parse(*data);
    }
    return std::nullopt;
}

// The duration counts units of 1/scale second: a duration of 90500 at scale 1000 gives 90.5.
std::optional<double> m4aSeconds(const FileBytes& file, const Box& moov)
{
    auto mvhd = child(file, moov.body, moov.end, "mvhd");
    std::uint8_t b[32];
    if (!mvhd || !file.read(mvhd->body, b, 1))
        return std::nullopt;
    // Version 1 widens the two dates and the duration to 64 bits, which moves the scale from
    // offset 12 to 20 and the duration from 16 to 24. The version byte is read alone first because
    // it decides how much more to read.
    const bool wide = b[0] == 1;
    if (!file.read(mvhd->body, b, wide ? 32 : 20))
        return std::nullopt;
    const std::uint64_t scale = big(b + (wide ? 20 : 12), 4);
    const std::uint64_t duration = wide ? big(b + 24, 8) : big(b + 16, 4);
    if (scale == 0)
        return std::nullopt;
    return static_cast<double>(duration) / static_cast<double>(scale);
}

OutputRecord readM4a(const FileBytes& file)
{
    OutputRecord out;
    if (auto moov = child(file, 0, file.size(), "moov")) {
        out.source = m4aSource(file, *moov);
        out.seconds = m4aSeconds(file, *moov);
    }
    return out;
}

// RIFF chunks: little-endian sizes, each chunk at an even offset. Ours come
// before the samples, so the walk stops at "data".
OutputRecord readWav(const FileBytes& file, bool rf64)
{
    OutputRecord out;
    std::uint64_t frameBytes = 0, rate = 0, dataBytes = 0, ds64Data = 0;
    // The first chunk follows the 12 bytes of "RIFF" or "RF64", the file size and "WAVE".
    for (std::uint64_t at = 12; at + 8 <= file.size();) {
        std::uint8_t h[8];
        if (!file.read(at, h, 8))
            break;
        const std::uint64_t size = little(h + 4, 4);
        const std::uint64_t body = at + 8;
        // An RF64 file puts 0xFFFFFFFF in the data chunk's 32-bit size and keeps the true 64-bit
        // one here, after the 8 bytes of the RIFF size.
        if (is(h, "ds64") && size >= 24) {
            std::uint8_t d[24];
            if (file.read(body, d, 24))
                ds64Data = little(d + 8, 8);
        } else if (is(h, "fmt ") && size >= 16) {
            std::uint8_t f[16];
            if (file.read(body, f, 16)) {
                rate = little(f + 4, 4);
                frameBytes = little(f + 12, 2);
            }
        } else if (is(h, "tovo")) {
            if (auto text = file.text(body, size))
                out.source = SourceRecord::parse(*text);
        } else if (is(h, "data")) {
            dataBytes = rf64 && size == 0xFFFFFFFF ? ds64Data : size;
            break;
        }
        // The size leaves out the header and the pad byte: a chunk of size 5 takes 8 + 5 + 1 = 14
        // bytes.
        at = body + size + (size & 1);
    }
    // Both stay 0 when no usable "fmt " chunk came first, and then there are no seconds. The
    // whole-number division drops an incomplete last frame: 176400 bytes at 4 per frame and 44100
    // Hz make one second.
    if (rate > 0 && frameBytes > 0)
        out.seconds = static_cast<double>(dataBytes / frameBytes) / static_cast<double>(rate);
    return out;
}

// 80-bit IEEE 754 extended, as COMM states the rate.
double extended(const std::uint8_t* p)
{
    // The mantissa is taken as a 64-bit integer, hence the further 63 off the exponent. For 44100
    // the exponent field is 0x400E, giving -48, and the mantissa is 0xAC44 followed by 48 zero
    // bits, which scales back to 44100.
    const int exponent = static_cast<int>(big(p, 2) & 0x7FFF) - 16383 - 63;
    return std::ldexp(static_cast<double>(big(p + 2, 8)), exponent);
}

// IFF chunks: big-endian sizes, the pad byte of an odd one outside its size.
OutputRecord readAiff(const FileBytes& file)
{
    OutputRecord out;
    for (std::uint64_t at = 12; at + 8 <= file.size();) {
        std::uint8_t h[8];
        if (!file.read(at, h, 8))
            break;
        const std::uint64_t size = big(h + 4, 4);
        const std::uint64_t body = at + 8;
        if (is(h, "COMM") && size >= 18) {
            std::uint8_t c[18];
            if (file.read(body, c, 18)) {
                // COMM holds the frame count at offset 2 and the rate at offset 8.
                const double rate = extended(c + 8);
                if (rate > 0)
                    out.seconds = static_cast<double>(big(c + 2, 4)) / rate;
            }
        } else if (is(h, "APPL") && size > 4) {
            // APPL chunks belong to whichever program signed them, so one with another signature
            // is passed over. The signature's 4 bytes count in the chunk's size.
            std::uint8_t signature[4];
            if (file.read(body, signature, 4) && is(signature, "tovo"))
                if (auto text = file.text(body + 4, size - 4))
                    out.source = SourceRecord::parse(*text);
        } else if (is(h, "SSND")) {
            break;
        }
        at = body + size + (size & 1);
    }
    return out;
}


// The SOURCE line of a Vorbis comment (as FLAC and Ogg Opus hold it), the
// field name in any case.
std::optional<SourceRecord> vorbisSource(const std::string& comment)
{
    std::size_t at = 0;
    // Reads the next length and steps past it; false, with at unmoved, when fewer than 4 bytes are
    // left.
    const auto take32 = [&](std::uint64_t& v) {
        if (at + 4 > comment.size())
            return false;
        v = little(reinterpret_cast<const std::uint8_t*>(comment.data() + at), 4);
        at += 4;
        return true;
    };
    std::uint64_t vendor = 0, count = 0;
    if (!take32(vendor) || vendor > comment.size() - at)
        return std::nullopt;
    at += vendor;
    if (!take32(count))
        return std::nullopt;
    // The count comes from the file, but an overstated one just runs into the end of the comment
    // and gives nothing.
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t length = 0;
        if (!take32(length) || length > comment.size() - at)
            return std::nullopt;
        const std::string_view line(comment.data() + at, length);
        at += length;
        // 7 is the length of "SOURCE=", so a line with no value is passed over. Just the key is
        // put in upper case; the value goes to the parser as written.
        if (line.size() > 7 && line.size() - 7 <= recordLimit) {
            std::string key(line.substr(0, 7));
            for (char& c : key)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (key == "SOURCE=")
                return SourceRecord::parse(line.substr(7));
        }
    }
    return std::nullopt;
}

// Comments past this are a picture or damage, never a record of ours, which
// comes before the pictures.
constexpr std::uint64_t commentLimit = 1 << 20;

OutputRecord readFlac(const FileBytes& file)
{
    OutputRecord out;
    for (std::uint64_t at = 4; at + 4 <= file.size();) {
        std::uint8_t h[4];
        if (!file.read(at, h, 4))
            break;
        const std::uint64_t size = big(h + 1, 3);
        const std::uint64_t body = at + 4;
        if ((h[0] & 0x7F) == 0 && size >= 18) {
            std::uint8_t info[18];
            if (file.read(body, info, 18)) {
                // The rate is the top 20 of these 24 bits: 0A C4 42 shifted by 4 is 0xAC44, or
                // 44100. The frame count is the low 36 bits of the five bytes from offset 13.
                const std::uint64_t rate = big(info + 10, 3) >> 4;
                const std::uint64_t frames = big(info + 13, 5) & 0xFFFFFFFFFull;
                // A count of 0 means the encoder didn't know the length, so seconds stays absent.
                if (rate > 0 && frames > 0)
                    out.seconds = static_cast<double>(frames) / static_cast<double>(rate);
            }
        } else if ((h[0] & 0x7F) == 4 && size <= commentLimit) {
            std::string comment(size, '\0');
            if (file.read(body, comment.data(), size))
                out.source = vorbisSource(comment);
        }
        // The top bit marks the last metadata block; audio frames follow it, without headers of
        // this kind.
        if (h[0] & 0x80)
            break;
        at = body + size;
    }
    return out;
}

// An Ogg page's header at offset: its granule position, header length and body length.
struct OggPage {
    std::int64_t granule = 0;
    std::uint64_t headerBytes = 0;
    std::uint64_t bodyBytes = 0;
    std::array<std::uint8_t, 255> lacing{};
    int segments = 0;
};

std::optional<OggPage> oggPageAt(const FileBytes& file, std::uint64_t at)
{
    std::uint8_t h[27];
    if (!file.read(at, h, 27) || !is(h, "OggS"))
        return std::nullopt;
    OggPage page;
    page.granule = static_cast<std::int64_t>(little(h + 6, 8));
    page.segments = h[26];
    if (!file.read(at + 27, page.lacing.data(), static_cast<std::size_t>(page.segments)))
        return std::nullopt;
    page.headerBytes = 27 + static_cast<std::uint64_t>(page.segments);
    // The body's length is stated nowhere but in the sum of the segment lengths.
    for (int i = 0; i < page.segments; ++i)
        page.bodyBytes += page.lacing[static_cast<std::size_t>(i)];
    return page;
}

OutputRecord readOggOpus(const FileBytes& file)
{
    OutputRecord out;
    const std::optional<OggPage> first = oggPageAt(file, 0);
    std::uint8_t head[19];
    if (!first || first->bodyBytes < 19 || !file.read(first->headerBytes, head, 19) || std::memcmp(head, "OpusHead", 8))
        return out;
    const std::uint64_t preSkip = little(head + 10, 2);
    // The comment header starts the second page and may run over several.
    std::string tags;
    std::uint64_t at = first->headerBytes + first->bodyBytes;
    for (bool ended = false; !ended && tags.size() < commentLimit;) {
        const std::optional<OggPage> page = oggPageAt(file, at);
        if (!page)
            break;
        std::uint64_t take = 0;
        for (int i = 0; i < page->segments; ++i) {
            take += page->lacing[static_cast<std::size_t>(i)];
            // A segment under 255 bytes ends the packet, while 255 means it goes on. Lengths 255,
            // 255, 40 make a packet of 550 bytes; a page of nothing but 255s sends the loop to the
            // next page.
            if (page->lacing[static_cast<std::size_t>(i)] < 255) {
                ended = true;
                break;
            }
        }
        const std::size_t old = tags.size();
        tags.resize(old + take);
        if (!file.read(at + page->headerBytes, tags.data() + old, take))
            break;
        at += page->headerBytes + page->bodyBytes;
    }
    if (tags.size() > 8 && tags.compare(0, 8, "OpusTags") == 0)
        out.source = vorbisSource(tags.substr(8));
    // The last page's granule position ends the stream.
    constexpr std::uint64_t tail = 65536 + 282;
    // The largest page has a 282-byte header and 255 * 255 = 65025 bytes of body, so the tail has
    // room for a whole last page.
    const std::uint64_t from = file.size() > tail ? file.size() - tail : 0;
    std::string end(file.size() - from, '\0');
    // Goes backwards from the end of the file. A granule position of -1 marks a page on which no
    // packet ends, so an earlier page is tried.
    if (file.read(from, end.data(), end.size()))
        for (std::size_t i = end.rfind("OggS"); i != std::string::npos; i = i ? end.rfind("OggS", i - 1) : std::string::npos)
            if (const std::optional<OggPage> page = oggPageAt(file, from + i); page && page->granule >= 0) {
                // Opus positions count at 48 kHz and include the pre-skip, which isn't played:
                // 480312 with a pre-skip of 312 is 10 seconds.
                if (static_cast<std::uint64_t>(page->granule) > preSkip)
                    out.seconds = static_cast<double>(static_cast<std::uint64_t>(page->granule) - preSkip) / 48000.0;
                break;
            }
    return out;
}

// An ID3v2 tag's TXXX frame described "source" (as FFmpeg's ID3v2.4 writer
// stores our record; no seconds: an MP3 states them in its Info frame only).
OutputRecord readMp3(const FileBytes& file)
{
    OutputRecord out;
    std::uint8_t h[10];
    if (!file.read(0, h, 10) || h[3] < 3 || h[3] > 4)
        return out;
    // Seven bits to a byte, the top one unused: 00 00 02 01 is 2 * 128 + 1 = 257.
    const auto syncsafe = [](const std::uint8_t* p) {
        return (std::uint64_t(p[0] & 0x7F) << 21) | (std::uint64_t(p[1] & 0x7F) << 14)
             | (std::uint64_t(p[2] & 0x7F) << 7) | std::uint64_t(p[3] & 0x7F);
    };
    const std::uint64_t end = 10 + syncsafe(h + 6);
    for (std::uint64_t at = 10; at + 10 <= end;) {
        std::uint8_t f[10];
        // A zero where a frame's name should start is the tag's padding.
        if (!file.read(at, f, 10) || f[0] == 0)
            break;
        // Version 2.4 writes frame sizes seven bits to a byte, 2.3 as plain 32-bit numbers;
        // reading one as the other goes wrong from 128 up.
        const std::uint64_t size = h[3] == 4 ? syncsafe(f + 4) : big(f + 4, 4);
        // The encoding byte, "source" and its terminator take 8 bytes, so a frame with a value is
        // longer.
        if (is(f, "TXXX") && size > 8 && size <= recordLimit + 16) {
            if (const std::optional<std::string> body = file.text(at + 10, size)) {
                // Encoding byte, the description, its terminator, the value.
                const std::size_t zero = body->find('\0', 1);
                // Encodings 0 and 3 end the description with a single zero byte; the UTF-16 ones
                // don't, and are passed over.
                if (((*body)[0] == 0 || (*body)[0] == 3) && zero != std::string::npos
                    && body->compare(1, zero - 1, "source") == 0) {
                    std::string value = body->substr(zero + 1);
                    while (!value.empty() && value.back() == '\0')
                        value.pop_back();
                    out.source = SourceRecord::parse(value);
                    return out;
                }
            }
        }
        at += 10 + size;
    }
    return out;
}

} // namespace

std::optional<OutputRecord> readOutputRecord(const std::filesystem::path& path)
{
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a named pipe, which the
    // S_ISREG test then turns away.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    // Closes the descriptor on each return below, after the readers are done with it.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    const FileBytes file(fd, static_cast<std::uint64_t>(info.st_size));
    std::uint8_t head[12];
    // A regular file under 12 bytes was still opened, so it gives an empty record, not nothing.
    if (!file.read(0, head, sizeof head))
        return OutputRecord{};
    // One line per container, told by its first bytes. A new format adds its
    // own here, with a reader that finds MediaIdentity::source where its
    // writer stored it (a Vorbis comment, an ID3 TXXX frame).
    if ((is(head, "RIFF") || is(head, "RF64")) && is(head + 8, "WAVE"))
        return readWav(file, is(head, "RF64"));
    if (is(head, "FORM") && (is(head + 8, "AIFF") || is(head + 8, "AIFC")))
        return readAiff(file);
    if (is(head + 4, "ftyp"))
        return readM4a(file);
    if (is(head, "fLaC"))
        return readFlac(file);
    if (is(head, "OggS"))
        return readOggOpus(file);
    // Three bytes, because the fourth is already the tag's version.
    if (std::memcmp(head, "ID3", 3) == 0)
        return readMp3(file);
    return OutputRecord{};
}

} // namespace media
