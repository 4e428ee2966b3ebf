#pragma once

#include "FileSource.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace media::detail {

// The bytes a box tree is read from, by offset: the file itself, or a movie
// header inflated from a compressed one.
class BoxBytes {
public:
    virtual ~BoxBytes() = default;
    virtual std::int64_t size() const = 0;
    // Up to count bytes from offset; fewer only at the end. Throws MediaError when a read fails.
    virtual std::size_t read(std::int64_t offset, std::uint8_t* into, std::size_t count) = 0;
};

// A file read through its FileSource's AVIOContext, so its stop request and
// its errno reach the reader, and nothing opens the file a second time.
class FileBoxBytes final : public BoxBytes {
public:
    explicit FileBoxBytes(FileSource& source);

    std::int64_t size() const override { return size_; }
    std::size_t read(std::int64_t offset, std::uint8_t* into, std::size_t count) override;

private:
    FileSource& source_;
    std::int64_t size_ = 0;
};

class MemoryBoxBytes final : public BoxBytes {
public:
    explicit MemoryBoxBytes(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

    std::int64_t size() const override { return static_cast<std::int64_t>(bytes_.size()); }
    std::size_t read(std::int64_t offset, std::uint8_t* into, std::size_t count) override;

private:
    std::vector<std::uint8_t> bytes_;
};

} // namespace media::detail
