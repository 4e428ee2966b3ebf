#include "OutputRecord.h"

#include <array>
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

class FileBytes {
public:
    FileBytes(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    std::uint64_t size() const { return size_; }

    bool read(std::uint64_t offset, void* into, std::size_t n) const
    {
        if (offset > size_ || n > size_ - offset)
            return false;
        auto* p = static_cast<std::uint8_t*>(into);
        while (n > 0) {
            const ssize_t got = ::pread(fd_, p, n, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR)
                continue;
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

std::uint64_t big(const std::uint8_t* p, int n)
{
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i)
        v = v << 8 | p[i];
    return v;
}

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

std::optional<Box> boxAt(const FileBytes& file, std::uint64_t at, std::uint64_t parentEnd)
{
    std::uint8_t h[16];
    if (at + 8 > parentEnd || !file.read(at, h, 8))
        return std::nullopt;
    Box box;
    std::memcpy(box.type.data(), h + 4, 4);
    std::uint64_t size = big(h, 4);
    box.body = at + 8;
    if (size == 1) {
        if (!file.read(at + 8, h + 8, 8))
            return std::nullopt;
        size = big(h + 8, 8);
        box.body = at + 16;
    } else if (size == 0) {
        size = parentEnd - at;
    }
    if (size < box.body - at || size > parentEnd - at)
        return std::nullopt;
    box.end = at + size;
    return box;
}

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
    auto ilst = meta ? child(file, meta->body + 4, meta->end, "ilst") : std::nullopt;
    for (std::uint64_t at = ilst ? ilst->body : 0; ilst && at < ilst->end;) {
        auto item = boxAt(file, at, ilst->end);
        if (!item)
            return std::nullopt;
        at = item->end;
        if (!is(item->type.data(), "----"))
            continue;
        std::optional<std::string> mean, name, data;
        for (std::uint64_t in = item->body; in < item->end;) {
            auto part = boxAt(file, in, item->end);
            if (!part || part->end - part->body < 4)
                break;
            in = part->end;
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
        if (mean == "com.tovo.TovoExtract" && name == "source" && data)
            return SourceRecord::parse(*data);
    }
    return std::nullopt;
}

std::optional<double> m4aSeconds(const FileBytes& file, const Box& moov)
{
    auto mvhd = child(file, moov.body, moov.end, "mvhd");
    std::uint8_t b[32];
    if (!mvhd || !file.read(mvhd->body, b, 1))
        return std::nullopt;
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
    for (std::uint64_t at = 12; at + 8 <= file.size();) {
        std::uint8_t h[8];
        if (!file.read(at, h, 8))
            break;
        const std::uint64_t size = little(h + 4, 4);
        const std::uint64_t body = at + 8;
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
        at = body + size + (size & 1);
    }
    if (rate > 0 && frameBytes > 0)
        out.seconds = static_cast<double>(dataBytes / frameBytes) / static_cast<double>(rate);
    return out;
}

// 80-bit IEEE 754 extended, as COMM states the rate.
double extended(const std::uint8_t* p)
{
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
                const double rate = extended(c + 8);
                if (rate > 0)
                    out.seconds = static_cast<double>(big(c + 2, 4)) / rate;
            }
        } else if (is(h, "APPL") && size > 4) {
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

} // namespace

std::optional<OutputRecord> readOutputRecord(const std::filesystem::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    const FileBytes file(fd, static_cast<std::uint64_t>(info.st_size));
    std::uint8_t head[12];
    if (!file.read(0, head, sizeof head))
        return OutputRecord{};
    // One line per container, told by its first bytes. A new format adds its
    // own here, with a reader that finds MediaIdentity::source where its
    // writer stored it (a Vorbis comment, an ID3 TXXX frame …).
    if ((is(head, "RIFF") || is(head, "RF64")) && is(head + 8, "WAVE"))
        return readWav(file, is(head, "RF64"));
    if (is(head, "FORM") && (is(head + 8, "AIFF") || is(head + 8, "AIFC")))
        return readAiff(file);
    if (is(head + 4, "ftyp"))
        return readM4a(file);
    return OutputRecord{};
}

} // namespace media
