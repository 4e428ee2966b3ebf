#include "Mp4Boxes.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <zlib.h>

namespace mp4 {

namespace {

bool isContainer(std::string_view type)
{
    return type == "moov" || type == "trak" || type == "mdia" || type == "minf" || type == "stbl" || type == "edts"
        || type == "moof" || type == "traf";
}

std::uint64_t get64(const Bytes& bytes, std::size_t at)
{
    return std::uint64_t{get32(bytes, at)} << 32 | get32(bytes, at + 4);
}

std::vector<Box> parseRange(const Bytes& bytes, std::size_t begin, std::size_t end)
{
    std::vector<Box> boxes;
    std::size_t at = begin;
    while (at + 8 <= end) {
        Box box;
        box.offset = at;
        box.size = get32(bytes, at);
        box.type.assign(reinterpret_cast<const char*>(&bytes[at + 4]), 4);
        if (box.size == 1) {
            box.headerSize = 16;
            box.size = get64(bytes, at + 8);
        } else if (box.size == 0) {
            box.size = end - at;
        }
        if (box.size < box.headerSize || box.size > end - at)
            throw std::runtime_error("mp4: box " + box.type + " doesn’t fit its parent");
        if (isContainer(box.type))
            box.children = parseRange(bytes, box.payload(), box.end());
        boxes.push_back(std::move(box));
        at += static_cast<std::size_t>(boxes.back().size);
    }
    return boxes;
}

const Box* child(const std::vector<Box>& boxes, std::string_view type)
{
    for (const Box& box : boxes)
        if (box.type == type)
            return &box;
    return nullptr;
}

bool isSoundTrack(const Bytes& bytes, const Box& trak)
{
    const Box* mdia = child(trak.children, "mdia");
    if (!mdia)
        return false;
    // hdlr is not a container here, so find it by hand: version/flags, pre_defined, then the handler type.
    for (std::size_t at = mdia->payload(); at + 20 <= mdia->end(); at += get32(bytes, at)) {
        if (get32(bytes, at) < 8)
            return false;
        if (std::string_view(reinterpret_cast<const char*>(&bytes[at + 4]), 4) == "hdlr")
            return std::string_view(reinterpret_cast<const char*>(&bytes[at + 16]), 4) == "soun";
    }
    return false;
}

void addToSize(Bytes& bytes, const Box& box, std::int64_t delta)
{
    if (box.headerSize != 8)
        throw std::runtime_error("mp4: resizing a 64-bit box isn’t supported");
    put32(bytes, box.offset, static_cast<std::uint32_t>(static_cast<std::int64_t>(box.size) + delta));
}

} // namespace

Bytes readBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("mp4: can’t read " + file.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::filesystem::path& file, const Bytes& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush())
        throw std::runtime_error("mp4: can’t write " + file.string());
}

std::uint32_t get32(const Bytes& bytes, std::size_t at)
{
    if (at + 4 > bytes.size())
        throw std::out_of_range("mp4: reading past the end");
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8
         | bytes[at + 3];
}

void put32(Bytes& bytes, std::size_t at, std::uint32_t value)
{
    if (at + 4 > bytes.size())
        throw std::out_of_range("mp4: writing past the end");
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

void put64(Bytes& bytes, std::size_t at, std::uint64_t value)
{
    put32(bytes, at, static_cast<std::uint32_t>(value >> 32));
    put32(bytes, at + 4, static_cast<std::uint32_t>(value));
}

std::vector<Box> parse(const Bytes& bytes) { return parseRange(bytes, 0, bytes.size()); }

std::vector<Box> audioPath(const Bytes& bytes, std::string_view path)
{
    std::vector<Box> top = parse(bytes);
    std::vector<Box> chain;
    const std::vector<Box>* level = &top;
    std::size_t from = 0;
    while (from <= path.size()) {
        std::size_t slash = std::min(path.find('/', from), path.size());
        std::string_view type = path.substr(from, slash - from);
        const Box* found = nullptr;
        for (const Box& box : *level)
            if (box.type == type && (type != "trak" || isSoundTrack(bytes, box))) {
                found = &box;
                break;
            }
        if (!found)
            throw std::runtime_error("mp4: no " + std::string(path.substr(0, slash)));
        // Copied before the push, which may move the box found out from under the pointer.
        Box next = *found;
        chain.push_back(std::move(next));
        level = &chain.back().children;
        from = slash + 1;
    }
    return chain;
}

Box audioBox(const Bytes& bytes, std::string_view path) { return audioPath(bytes, path).back(); }

Box topBox(const Bytes& bytes, std::string_view type) { return audioPath(bytes, type).back(); }

void moveIndexToFront(Bytes& bytes)
{
    const Box moov = topBox(bytes, "moov");
    const Box mdat = topBox(bytes, "mdat");
    if (moov.offset < mdat.offset)
        return;
    // Every box from the media data on moves back by the index's size.
    const std::size_t shift = static_cast<std::size_t>(moov.size);
    for (const Box& trak : moov.children) {
        if (trak.type != "trak")
            continue;
        const Box* stbl = nullptr;
        if (const Box* mdia = child(trak.children, "mdia"))
            if (const Box* minf = child(mdia->children, "minf"))
                stbl = child(minf->children, "stbl");
        const Box* stco = stbl ? child(stbl->children, "stco") : nullptr;
        if (!stco)
            throw std::runtime_error("mp4: a track without 32-bit chunk offsets");
        const std::uint32_t count = get32(bytes, stco->payload() + 4);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::size_t at = stco->payload() + 8 + 4 * std::size_t{i};
            put32(bytes, at, static_cast<std::uint32_t>(get32(bytes, at) + shift));
        }
    }
    // Right after ftyp, in front of whatever preceded the media data.
    const Box ftyp = topBox(bytes, "ftyp");
    Bytes index(bytes.begin() + static_cast<std::ptrdiff_t>(moov.offset),
                bytes.begin() + static_cast<std::ptrdiff_t>(moov.end()));
    bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(moov.offset),
                bytes.begin() + static_cast<std::ptrdiff_t>(moov.end()));
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(ftyp.end()), index.begin(), index.end());
}

Bytes makeBox(std::string_view type, const Bytes& payload)
{
    if (type.size() != 4)
        throw std::invalid_argument("mp4: a box type has four characters");
    Bytes box(8);
    put32(box, 0, static_cast<std::uint32_t>(8 + payload.size()));
    std::copy(type.begin(), type.end(), box.begin() + 4);
    box.insert(box.end(), payload.begin(), payload.end());
    return box;
}

void replaceAudioBox(Bytes& bytes, std::string_view path, const Bytes& box)
{
    replaceBox(bytes, audioPath(bytes, path), box);
}

void replaceBox(Bytes& bytes, const std::vector<Box>& chain, const Bytes& box)
{
    const Box& old = chain.back();
    if (topBox(bytes, "moov").offset < topBox(bytes, "mdat").offset)
        throw std::runtime_error("mp4: resizing an index in front of the media data would move the data");
    const auto grow = static_cast<std::int64_t>(box.size()) - static_cast<std::int64_t>(old.size);
    for (std::size_t i = 0; i + 1 < chain.size(); ++i)
        addToSize(bytes, chain[i], grow);
    bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(old.offset),
                bytes.begin() + static_cast<std::ptrdiff_t>(old.end()));
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(old.offset), box.begin(), box.end());
}

void appendFree(Bytes& bytes, std::size_t size)
{
    if (size < 8)
        throw std::invalid_argument("mp4: a box takes at least its 8-byte header");
    const Bytes free = makeBox("free", Bytes(size - 8));
    bytes.insert(bytes.end(), free.begin(), free.end());
}

void compressMovieHeader(Bytes& bytes)
{
    const Box moov = topBox(bytes, "moov");
    if (moov.offset < topBox(bytes, "mdat").offset)
        throw std::runtime_error("mp4: shrinking an index in front of the media data would move the data");
    const Bytes plain(bytes.begin() + static_cast<std::ptrdiff_t>(moov.offset),
                      bytes.begin() + static_cast<std::ptrdiff_t>(moov.end()));
    uLongf length = compressBound(static_cast<uLong>(plain.size()));
    Bytes deflated(length);
    if (compress2(deflated.data(), &length, plain.data(), static_cast<uLong>(plain.size()), Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("mp4: zlib couldn’t deflate the movie header");
    deflated.resize(length);
    Bytes data(4);
    put32(data, 0, static_cast<std::uint32_t>(plain.size()));
    data.insert(data.end(), deflated.begin(), deflated.end());
    Bytes header = makeBox("dcom", Bytes{'z', 'l', 'i', 'b'});
    const Bytes cmvd = makeBox("cmvd", data);
    header.insert(header.end(), cmvd.begin(), cmvd.end());
    const Bytes compressed = makeBox("moov", makeBox("cmov", header));
    bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(moov.offset),
                bytes.begin() + static_cast<std::ptrdiff_t>(moov.end()));
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(moov.offset), compressed.begin(), compressed.end());
}

void addSampleDescription(Bytes& bytes)
{
    const std::vector<Box> chain = audioPath(bytes, "moov/trak/mdia/minf/stbl/stsd");
    const Box& stsd = chain.back();
    if (topBox(bytes, "moov").offset < topBox(bytes, "mdat").offset)
        throw std::runtime_error("mp4: growing an index in front of the media data would move the data");
    // version and flags, the entry count, then the entries.
    const std::size_t first = stsd.payload() + 8;
    const std::uint32_t firstSize = get32(bytes, first);
    const Bytes entry(bytes.begin() + static_cast<std::ptrdiff_t>(first),
                      bytes.begin() + static_cast<std::ptrdiff_t>(first + firstSize));
    put32(bytes, stsd.payload() + 4, get32(bytes, stsd.payload() + 4) + 1);
    for (std::size_t i = 0; i + 1 < chain.size(); ++i)
        addToSize(bytes, chain[i], static_cast<std::int64_t>(entry.size()));
    addToSize(bytes, stsd, static_cast<std::int64_t>(entry.size()));
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(stsd.end()), entry.begin(), entry.end());
    // The last run of stsc names its description last: first chunk, samples per chunk, description.
    const Box stsc = audioBox(bytes, "moov/trak/mdia/minf/stbl/stsc");
    const std::uint32_t runs = get32(bytes, stsc.payload() + 4);
    if (runs > 0)
        put32(bytes, stsc.payload() + 8 + 12 * std::size_t{runs - 1} + 8, get32(bytes, stsd.payload() + 4));
}

void useLargeChunkOffsets(Bytes& bytes)
{
    const std::vector<Box> chain = audioPath(bytes, "moov/trak/mdia/minf/stbl/stco");
    const Box& stco = chain.back();
    if (topBox(bytes, "moov").offset < topBox(bytes, "mdat").offset)
        throw std::runtime_error("mp4: growing an index in front of the media data would move the data");
    const std::uint32_t count = get32(bytes, stco.payload() + 4);
    Bytes wide(8);
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(stco.payload()), 8, wide.begin());
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t offset = get32(bytes, stco.payload() + 8 + 4 * std::size_t{i});
        wide.resize(wide.size() + 8);
        put64(wide, wide.size() - 8, offset);
    }
    const auto grow = static_cast<std::int64_t>(wide.size()) - static_cast<std::int64_t>(stco.size - 8);
    for (std::size_t i = 0; i + 1 < chain.size(); ++i)
        addToSize(bytes, chain[i], grow);
    Bytes box(8);
    put32(box, 0, static_cast<std::uint32_t>(8 + wide.size()));
    std::copy_n("co64", 4, box.begin() + 4);
    box.insert(box.end(), wide.begin(), wide.end());
    bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(stco.offset),
                bytes.begin() + static_cast<std::ptrdiff_t>(stco.end()));
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(stco.offset), box.begin(), box.end());
}

} // namespace mp4
