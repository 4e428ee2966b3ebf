#include "SourceRecord.h"

#include "detail/ReadFully.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace media {

namespace {

constexpr std::string_view prefix = "tovo-source/1 ";
constexpr std::size_t slices = 4;
constexpr std::size_t sliceBytes = fingerprintBytes / slices;

// A 64-bit multiply-xorshift hash over little-endian words: not cryptographic
// (nobody forges a video to make us skip it), but every bit of the input
// reaches every bit of the result, and it runs at memory speed.
struct Hash {
    std::uint64_t state = 0x9E3779B97F4A7C15ull;

    void word(std::uint64_t v)
    {
        state ^= v;
        state *= 0xBF58476D1CE4E5B9ull;
        state ^= state >> 31;
    }
    void bytes(const std::uint8_t* p, std::size_t n)
    {
        for (; n >= 8; p += 8, n -= 8) {
            std::uint64_t v = 0;
            for (int i = 7; i >= 0; --i)
                v = v << 8 | p[i];
            word(v);
        }
        std::uint64_t tail = n;
        for (std::size_t i = 0; i < n; ++i)
            tail |= static_cast<std::uint64_t>(p[i]) << (8 * (i + 1));
        word(tail);
    }
    std::uint64_t value() const
    {
        std::uint64_t v = state;
        v ^= v >> 33;
        v *= 0x94D049BB133111EBull;
        v ^= v >> 29;
        return v;
    }
};

template <typename T>
bool field(std::string_view& rest, std::string_view key, T& value, int base)
{
    if (rest.substr(0, key.size()) != key)
        return false;
    rest.remove_prefix(key.size());
    const char* end = rest.data() + rest.size();
    auto [stop, error] = std::from_chars(rest.data(), end, value, base);
    if (error != std::errc() || stop == rest.data())
        return false;
    rest.remove_prefix(static_cast<std::size_t>(stop - rest.data()));
    if (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    return true;
}

} // namespace

std::string SourceRecord::text() const
{
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "size=%llu hash=%016llx track=%d", static_cast<unsigned long long>(size),
                  static_cast<unsigned long long>(hash), track);
    return std::string(prefix) + buffer;
}

std::optional<SourceRecord> SourceRecord::parse(std::string_view text)
{
    if (text.substr(0, prefix.size()) != prefix)
        return std::nullopt;
    text.remove_prefix(prefix.size());
    SourceRecord record;
    if (!field(text, "size=", record.size, 10) || !field(text, "hash=", record.hash, 16)
        || !field(text, "track=", record.track, 10) || !text.empty() || record.track < 1)
        return std::nullopt;
    return record;
}

std::optional<SourceRecord> fingerprintOf(const std::filesystem::path& video, int track)
{
    const int fd = ::open(video.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    const auto size = static_cast<std::uint64_t>(info.st_size);
    // The start (the container's header), two places inside and the end (where
    // a camera's index often sits): edits anywhere in a video rarely miss all four.
    std::vector<std::uint8_t> bytes(fingerprintBytes);
    Hash hash;
    hash.word(size);
    if (size <= fingerprintBytes) {
        if (!detail::readFully(fd, bytes.data(), size, 0))
            return std::nullopt;
        hash.bytes(bytes.data(), size);
    } else {
        const std::uint64_t last = size - sliceBytes;
        const std::array<std::uint64_t, slices> offsets = {0, last / 3, 2 * (last / 3), last};
        for (std::uint64_t offset : offsets) {
            if (!detail::readFully(fd, bytes.data(), sliceBytes, static_cast<off_t>(offset)))
                return std::nullopt;
            hash.bytes(bytes.data(), sliceBytes);
        }
    }
    return SourceRecord{size, hash.value(), track};
}

} // namespace media
