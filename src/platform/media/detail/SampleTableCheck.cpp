#include "SampleTableCheck.h"

#include "BoxBytes.h"
#include "BoxCursor.h"
#include "ErrorText.h"

extern "C" {
#include <libavformat/avio.h>
}

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// What FFmpeg 5.1's mov demuxer (libavformat/mov.c) does with a file's claims,
// and so what is checked here before it runs:
//  - mov_build_index allocates a 24-byte index entry per sample the sample size
//    table (stsz/stz2) counts, however few bytes stand behind a constant sample
//    size; for PCM-style audio (one stts entry of duration 1) an entry per block
//    of up to 1024 frames of each chunk that stsc describes; with an edit list,
//    mov_fix_index copies, for each edit, the entries it plays (from the key
//    frame before it, and for sound from a second earlier) up to the key frame
//    after it;
//  - mov_read_trun allocates an index entry and a composition offset per sample
//    a fragment run counts, even when the run stores no per-sample fields;
//  - the table readers allocate their whole table from its entry count before
//    reading it; every moof and sidx reference costs an entry per track in the
//    fragment index; HEVC tracks with sync sample groups expand ctts and sbgp
//    counts per sample; encryption boxes allocate a record per sample counted;
//    an esds descriptor's decoder set-up is allocated at the length it claims;
//  - the fragment index is kept sorted, so fragments named out of order move
//    all those after them; a track without an ID stops it being built, and
//    every fragment run then scans a billion places;
//  - mov_read_chapters reads every sample of a chapter track with a seek, and
//    the first sample of a picture track once per mention in the chapter list;
//  - a compressed movie header (cmov) is inflated and read like any other.
// Every claim is weighed against the file's size: a real sample takes at least
// a byte of it. The walk follows FFmpeg's own (mov_read_default): which boxes it
// descends into, how it clamps a box to its parent, where it takes a free box
// for the movie; where a track has two of a table, the larger claim counts.
namespace media::detail {

namespace {

constexpr std::uint32_t fourcc(const char (&name)[5])
{
    return std::uint32_t(std::uint8_t(name[0])) << 24 | std::uint32_t(std::uint8_t(name[1])) << 16
         | std::uint32_t(std::uint8_t(name[2])) << 8 | std::uint32_t(std::uint8_t(name[3]));
}

// FFmpeg gives up on boxes nested deeper than this, before it allocates anything more.
constexpr int deepestNesting = 10;
// A chapter costs FFmpeg a seek, a read and a record of a few hundred bytes,
// about a microsecond in all. Discs stop at 999 chapters; audiobooks use a few
// hundred; no real movie comes near this.
constexpr std::uint64_t mostChapterSamples = 20000;
// A compressed movie header is inflated whole, by FFmpeg and by this check.
// Real ones (QuickTime's "compress movie header") are well under a megabyte.
constexpr std::uint64_t largestInflatedHeader = 64ull << 20;
// deflate can't do better than about 1032 to 1.
constexpr std::uint64_t deflateRatio = 1032;
// Above this FFmpeg reads an stts duration as a negative correction and uses 1.
constexpr std::uint64_t largestSttsDelta = UINT_MAX - 48000ull * 10;

[[noreturn]] void refuse(std::string detail)
{
    throw MediaError(MediaError::Reason::damaged, std::move(detail));
}

std::string name(std::uint32_t type)
{
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>(type >> (24 - 8 * i));
        text[static_cast<std::size_t>(i)] = (c >= 32 && c < 127) ? c : '?';
    }
    return text;
}

struct Box {
    std::uint32_t type = 0;
    std::int64_t start = 0;       // of the header
    std::int64_t payload = 0;     // first byte after the header
    std::int64_t end = 0;         // as FFmpeg reads it: clamped to its parent, so never past the data
    std::int64_t declaredEnd = 0; // as its header says

    std::int64_t bytes() const { return end - payload; }
};

// Counts that could exceed 64 bits in a hostile file stop at the largest value.
std::uint64_t sum(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
std::uint64_t product(std::uint64_t a, std::uint64_t b) { return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b; }

// The chunk runs of one stsc table once FFmpeg has repaired it: every run but
// the last is closed, the last runs to the final chunk, whose number only stco knows.
struct ChunkRuns {
    std::uint64_t closedBlocks = 0;
    std::uint64_t lastFirstChunk = 1;
    std::uint64_t lastBlocksPerChunk = 0;

    std::uint64_t blocks(std::uint64_t chunks) const
    {
        const std::uint64_t lastRun = chunks + 1 > lastFirstChunk ? chunks + 1 - lastFirstChunk : 0;
        return sum(closedBlocks, product(lastRun, lastBlocksPerChunk));
    }
};

// FFmpeg's PCM-style index has an entry per block of a chunk: 1024 frames, or a
// whole number of compressed frames near that, or one GSM-style frame of 160
// samples or more. Which applies depends on the sample description, so count
// the most it can be.
std::uint64_t blocksPerChunk(std::uint64_t samples) { return samples / 160 + 1; }

struct Track {
    std::int32_t id = -1; // FFmpeg's stream ID: -1 until a tkhd names it
    std::uint32_t handler = 0; // the last hdlr that sets a media type
    bool handlerMixed = false;
    std::uint64_t samples = 0;  // the largest stsz/stz2 count
    std::uint64_t chunks = 0;   // the largest stco/co64 count
    std::vector<ChunkRuns> chunkRuns;
    bool pcmTiming = false;   // an stts of one entry with duration 1
    bool otherTiming = false; // any other stts
    std::uint64_t edits = 0;         // those that play media: empty ones copy nothing
    std::uint64_t editDuration = 0;  // all of theirs, in the movie's time scale
    std::uint64_t timeScale = 0;     // the media's
    std::uint64_t shortestDelta = UINT64_MAX; // the shortest stts sample duration of any table
    std::uint64_t syncSamples = 0;   // stss entries, 0 when every sample is a key frame
    std::uint64_t lastSync = 0;
    std::uint64_t longestSyncGap = 0;
    std::uint64_t compositionSamples = 0;
    std::uint64_t syncGroupSamples = 0;
    bool syncGroups = false;
    std::uint64_t entries = 0; // what FFmpeg will index for it, fragments included
};

class Walk {
public:
    explicit Walk(BoxBytes& file) : fileSize_(static_cast<std::uint64_t>(file.size())) {}

    void file(BoxBytes& file)
    {
        walk(file, 0, file.size(), fourcc("root"), false, file.size());
        // FFmpeg reads the file again when it found no moov, taking a free box that holds one for it.
        if (!foundMovie_) {
            retry_ = true;
            walk(file, 0, file.size(), fourcc("root"), false, file.size());
        }
        finish();
    }

private:
    // mov_read_default over [begin, end). strict: each child must fit inside declaredEnd.
    void walk(BoxBytes& reader, std::int64_t begin, std::int64_t end, std::uint32_t parent, bool strict,
              std::int64_t declaredEnd)
    {
        if (depth_ > deepestNesting)
            return;
        ++depth_;
        const std::int64_t size = end - begin;
        std::int64_t total = 0;
        while (total <= size - 8) {
            const std::int64_t start = begin + total;
            std::uint8_t header[16];
            if (reader.read(start, header, 8) < 8)
                break;
            auto field = [&](int at) {
                return std::uint32_t{header[at]} << 24 | std::uint32_t{header[at + 1]} << 16
                     | std::uint32_t{header[at + 2]} << 8 | header[at + 3];
            };
            std::uint32_t type = field(4);
            std::int64_t declared = field(0);
            if ((type == fourcc("hoov") || (type == fourcc("free") && retry_)) && declared >= 8) {
                std::uint8_t inner[4];
                if (reader.read(start + 12, inner, 4) == 4) {
                    const std::uint32_t first = std::uint32_t{inner[0]} << 24 | std::uint32_t{inner[1]} << 16
                                              | std::uint32_t{inner[2]} << 8 | inner[3];
                    if (first == fourcc("mvhd") || first == fourcc("cmov"))
                        type = fourcc("moov");
                }
            }
            if (parent != fourcc("root") && parent != fourcc("moov")
                && (type == fourcc("trak") || type == fourcc("mdat")))
                break;
            total += 8;
            if (declared == 1 && total + 8 <= size) {
                if (reader.read(start + 8, header + 8, 8) < 8)
                    break;
                const std::uint64_t wide = std::uint64_t{field(8)} << 32 | field(12);
                if (wide > static_cast<std::uint64_t>(INT64_MAX))
                    break;
                declared = static_cast<std::int64_t>(wide) - 8;
                total += 8;
            }
            if (declared == 0)
                declared = size - total + 8;
            declared -= 8;
            if (declared < 0)
                break;
            Box box;
            box.type = type;
            box.start = start;
            box.payload = begin + total;
            box.declaredEnd = box.payload > INT64_MAX - declared ? INT64_MAX : box.payload + declared;
            box.end = box.payload + std::min(declared, size - total);
            if (strict && box.declaredEnd > declaredEnd)
                refuse("the " + name(type) + " box at " + std::to_string(start) + " overruns its parent");
            visit(reader, box);
            total += box.end - box.payload;
        }
        --depth_;
    }

    void visit(BoxBytes& reader, const Box& box)
    {
        switch (box.type) {
        case fourcc("moov"):
            // A second movie header is skipped; one nested in the first is read.
            if (!foundMovie_) {
                walk(reader, box.payload, box.end, box.type, true, box.declaredEnd);
                foundMovie_ = true;
            }
            return;
        case fourcc("trak"):
            tracks_.emplace_back();
            current_ = tracks_.size() - 1;
            walk(reader, box.payload, box.end, box.type, true, box.declaredEnd);
            finishTrack(tracks_.back());
            current_.reset();
            return;
        case fourcc("mdia"):
        case fourcc("minf"):
        case fourcc("stbl"):
        case fourcc("edts"):
        case fourcc("dinf"):
        case fourcc("mvex"):
        case fourcc("traf"):
            walk(reader, box.payload, box.end, box.type, true, box.declaredEnd);
            return;
        case fourcc("moof"):
            // FFmpeg keeps no fragment index for a movie with a track it can't
            // name, and takes the error code for the fragment's place in it:
            // every run then scans a billion places before it's read.
            for (const Track& t : tracks_) {
                if (t.id < 0)
                    refuse("a fragment in a movie with a track that has no ID");
            }
            foundRunHeader_ = false;
            // FFmpeg takes the fragment's offset from the position after an 8-byte header.
            fragmentAt(box.payload - 8);
            walk(reader, box.payload, box.end, box.type, true, box.declaredEnd);
            return;
        case fourcc("udta"):
        case fourcc("tref"):
        case fourcc("sinf"):
        case fourcc("schi"):
        case fourcc("ilst"):
        case fourcc("wave"):
            // Free-form content in real files: followed, but sizes aren't held to their parent.
            walk(reader, box.payload, box.end, box.type, false, box.end);
            return;
        case fourcc("meta"):
            meta(reader, box);
            return;
        case fourcc("cmov"):
            compressedMovie(reader, box);
            return;
        case fourcc("stsd"):
            sampleDescriptions(reader, box);
            return;
        default:
            table(reader, box);
        }
    }

    // QuickTime's meta has no version field and ISO's has; FFmpeg looks for the hdlr inside either way.
    void meta(BoxBytes& reader, const Box& box)
    {
        BoxCursor cursor(reader, box.payload);
        for (std::int64_t left = box.bytes(); left > 8; left -= 4) {
            if (cursor.u32() == fourcc("hdlr")) {
                const std::int64_t from = cursor.position() - 8;
                walk(reader, from, box.end, box.type, false, box.end);
                return;
            }
        }
    }

    void compressedMovie(BoxBytes& reader, const Box& box)
    {
        BoxCursor cursor(reader, box.payload);
        cursor.skip(4);
        if (cursor.u32() != fourcc("dcom") || cursor.u32() != fourcc("zlib"))
            return;
        cursor.skip(4);
        if (cursor.u32() != fourcc("cmvd"))
            return;
        const std::uint64_t inflatedSize = cursor.u32();
        const std::int64_t compressedSize = box.bytes() - 24;
        if (compressedSize <= 0)
            return;
        if (inflatedSize > largestInflatedHeader || inflatedSize > deflateRatio * static_cast<std::uint64_t>(compressedSize))
            refuse("a compressed movie header claims " + std::to_string(inflatedSize) + " bytes");
        std::vector<std::uint8_t> compressed(static_cast<std::size_t>(compressedSize));
        if (reader.read(box.payload + 24, compressed.data(), compressed.size()) < compressed.size())
            return; // FFmpeg stops on the short read too
        std::vector<std::uint8_t> inflated(static_cast<std::size_t>(inflatedSize));
        uLongf length = static_cast<uLongf>(inflated.size());
        if (uncompress(inflated.data(), &length, compressed.data(), static_cast<uLong>(compressed.size())) != Z_OK)
            return; // and FFmpeg gives up on the file
        inflated.resize(length);
        MemoryBoxBytes header(std::move(inflated));
        walk(header, 0, header.size(), fourcc("moov"), true, header.size());
    }

    // Entries must lie inside stsd: FFmpeg reads the boxes at the end of each
    // entry within the entry's own size, not within the table's.
    void sampleDescriptions(BoxBytes& reader, const Box& box)
    {
        BoxCursor cursor(reader, box.payload);
        cursor.skip(4);
        const std::uint32_t count = cursor.u32();
        // FFmpeg refuses the file at these counts before reading an entry.
        if (count == 0 || count > 1024 || count > static_cast<std::uint64_t>(box.bytes()) / 8)
            return;
        std::int64_t at = box.payload + 8;
        for (std::uint32_t i = 0; i < count && at + 8 <= box.end; ++i) {
            BoxCursor entry(reader, at);
            const std::int64_t size = entry.u32();
            if (size < 8)
                return;
            if (at + size > box.declaredEnd)
                refuse("sample description " + std::to_string(i + 1) + " overruns its table");
            // Where the fixed fields end depends on the media type and, for sound,
            // on the version and on the file type: 16 (plain), 36/52/72 (sound
            // v0/v1/v2) or 86 (video). Any of them may be where FFmpeg reads boxes.
            for (std::int64_t fixed : {16, 36, 52, 72, 86}) {
                if (size - fixed > 8)
                    walk(reader, at + fixed, std::min(at + size, box.end), fourcc("stsd"), false, at + size);
            }
            at += size;
        }
    }

    // FFmpeg reads a time scale as a signed number and takes 1 for one that isn't positive.
    static std::uint64_t timeScale(std::uint32_t stated) { return stated == 0 || stated > INT32_MAX ? 1 : stated; }

    Track* track() { return current_ ? &tracks_[*current_] : nullptr; }

    // Tables apply to the last track begun, wherever FFmpeg meets them.
    Track* lastTrack() { return tracks_.empty() ? nullptr : &tracks_.back(); }

    // Refuses a table whose entries don't fit in the bytes of its box.
    static void fits(const Box& box, std::uint64_t header, std::uint64_t entries, std::uint64_t entryBytes)
    {
        const auto bytes = static_cast<std::uint64_t>(box.bytes());
        if (bytes < header || entries > (bytes - header) / entryBytes)
            refuse("the " + name(box.type) + " table claims " + std::to_string(entries) + " entries in "
                   + std::to_string(bytes) + " bytes");
    }

    void table(BoxBytes& reader, const Box& box)
    {
        BoxCursor cursor(reader, box.payload);
        const std::uint32_t versionFlags = cursor.u32();
        const std::uint32_t version = versionFlags >> 24;
        const std::uint32_t flags = versionFlags & 0xFFFFFF;
        Track* last = lastTrack();
        switch (box.type) {
        case fourcc("hdlr"): {
            cursor.skip(4);
            const std::uint32_t type = cursor.u32();
            const bool setsType = type == fourcc("vide") || type == fourcc("soun") || type == fourcc("subp")
                               || type == fourcc("clcp") || type == fourcc("m1a ");
            if (Track* t = track(); t && setsType) {
                t->handlerMixed = t->handlerMixed || (t->handler != 0 && t->handler != type);
                t->handler = type;
            }
            return;
        }
        case fourcc("tkhd"):
            // Names the last track begun, once; FFmpeg refuses the file at a second name.
            if (last && last->id == -1) {
                cursor.skip(version == 1 ? 16 : 8);
                last->id = static_cast<std::int32_t>(cursor.u32());
            }
            return;
        case fourcc("chap"): {
            // FFmpeg keeps the last list it reads.
            chapterTracks_.clear();
            BoxCursor ids(reader, box.payload);
            for (std::int64_t i = 0; i < box.bytes() / 4; ++i) {
                const auto id = static_cast<std::int32_t>(ids.u32());
                // mov_read_chapters reads a picture track's first sample once per
                // mention, into the same packet, and loses the one before.
                if (std::find(chapterTracks_.begin(), chapterTracks_.end(), id) != chapterTracks_.end())
                    refuse("the chapter list names track " + std::to_string(id) + " twice");
                chapterTracks_.push_back(id);
            }
            return;
        }
        case fourcc("stco"):
        case fourcc("co64"): {
            const std::uint32_t count = cursor.u32();
            fits(box, 8, count, box.type == fourcc("co64") ? 8 : 4);
            if (last)
                last->chunks = std::max<std::uint64_t>(last->chunks, count);
            return;
        }
        case fourcc("stsc"):
            chunkTable(reader, box, cursor.u32(), last);
            return;
        case fourcc("stsz"): {
            const std::uint32_t size = cursor.u32();
            const std::uint32_t count = cursor.u32();
            if (size == 0)
                fits(box, 12, count, 4);
            if (last)
                last->samples = std::max<std::uint64_t>(last->samples, count);
            return;
        }
        case fourcc("stz2"): {
            const std::uint32_t fieldBits = cursor.u32() & 0xFF;
            const std::uint32_t count = cursor.u32();
            const std::uint64_t tableBytes = (std::uint64_t{count} * fieldBits + 4) / 8;
            if (static_cast<std::uint64_t>(box.bytes()) < 12 || tableBytes > static_cast<std::uint64_t>(box.bytes()) - 12)
                refuse("the stz2 table claims " + std::to_string(count) + " entries in "
                       + std::to_string(box.bytes()) + " bytes");
            if (last)
                last->samples = std::max<std::uint64_t>(last->samples, count);
            return;
        }
        case fourcc("stts"): {
            const std::uint32_t count = cursor.u32();
            fits(box, 8, count, 8);
            std::uint64_t first = 0;
            std::uint64_t shortest = UINT64_MAX;
            for (std::uint32_t i = 0; i < count; ++i) {
                const std::uint64_t samples = cursor.u32();
                // FFmpeg takes a duration this large for a negative correction, and plays it as 1.
                std::uint64_t duration = cursor.u32();
                if (duration > largestSttsDelta)
                    duration = 1;
                if (i == 0)
                    first = duration;
                if (samples > 0)
                    shortest = std::min(shortest, duration);
            }
            if (last) {
                const bool pcm = count == 1 && first == 1;
                (pcm ? last->pcmTiming : last->otherTiming) = true;
                // With a second table, the smaller claim of time per sample counts.
                last->shortestDelta = std::min(last->shortestDelta, shortest);
            }
            return;
        }
        case fourcc("mvhd"):
            cursor.skip(version == 1 ? 16 : 8);
            movieTimeScale_ = timeScale(cursor.u32());
            return;
        case fourcc("mdhd"):
            cursor.skip(version == 1 ? 16 : 8);
            if (last)
                last->timeScale = timeScale(cursor.u32());
            return;
        case fourcc("ctts"): {
            const std::uint32_t count = cursor.u32();
            fits(box, 8, count, 8);
            std::uint64_t samples = 0;
            for (std::uint32_t i = 0; i < count; ++i) {
                const auto n = static_cast<std::int32_t>(cursor.u32());
                cursor.skip(4);
                if (n > 0)
                    samples += static_cast<std::uint64_t>(n);
            }
            if (last)
                last->compositionSamples = std::max(last->compositionSamples, samples);
            return;
        }
        case fourcc("stss"): {
            const std::uint32_t count = cursor.u32();
            fits(box, 8, count, 4);
            if (!last)
                return;
            std::uint64_t previous = 0;
            for (std::uint32_t i = 0; i < count; ++i) {
                const std::uint64_t sample = cursor.u32();
                last->longestSyncGap = std::max(last->longestSyncGap, sample > previous ? sample - previous : 0);
                previous = std::max(previous, sample);
            }
            last->syncSamples = sum(last->syncSamples, count);
            last->lastSync = std::max(last->lastSync, previous);
            return;
        }
        case fourcc("stps"):
            fits(box, 8, cursor.u32(), 4);
            return;
        case fourcc("sbgp"): {
            const std::uint32_t grouping = cursor.u32();
            if (grouping != fourcc("rap ") && grouping != fourcc("sync"))
                return;
            if (version == 1)
                cursor.skip(4);
            const std::uint32_t count = cursor.u32();
            fits(box, version == 1 ? 16 : 12, count, 8);
            if (grouping == fourcc("sync") && last) {
                std::uint64_t samples = 0;
                for (std::uint32_t i = 0; i < count; ++i) {
                    samples += cursor.u32();
                    cursor.skip(4);
                }
                last->syncGroups = true;
                last->syncGroupSamples = std::max(last->syncGroupSamples, samples);
            }
            return;
        }
        case fourcc("sgpd"): {
            if (cursor.u32() != fourcc("sync"))
                return;
            if (version >= 1)
                cursor.skip(4);
            if (version >= 2)
                cursor.skip(4);
            const auto header = static_cast<std::uint64_t>(cursor.position() - box.payload) + 4;
            // Each description takes at least its byte of NAL unit type.
            fits(box, header, cursor.u32(), 1);
            return;
        }
        case fourcc("elst"):
            editList(cursor, box, version, last);
            return;
        case fourcc("esds"):
            decoderConfig(reader, cursor);
            return;
        case fourcc("keys"):
            // FFmpeg allocates the key table first; every key is a box of at least 8 bytes.
            fits(box, 8, cursor.u32(), 8);
            return;
        case fourcc("trex"):
            extendedTracks_.push_back(cursor.u32());
            return;
        case fourcc("tfhd"): {
            const std::uint32_t id = cursor.u32();
            if (id != 0 && std::find(extendedTracks_.begin(), extendedTracks_.end(), id) != extendedTracks_.end()) {
                foundRunHeader_ = true;
                runTrack_ = id;
            }
            return;
        }
        case fourcc("trun"):
            trackRun(cursor, box, flags);
            return;
        case fourcc("sidx"):
            segmentIndex(cursor, box, version);
            return;
        case fourcc("senc"):
            encryptedSamples(cursor.u32());
            return;
        case fourcc("saiz"):
            if (flags & 1)
                cursor.skip(8);
            cursor.skip(1);
            encryptedSamples(cursor.u32());
            return;
        default:
            return;
        }
    }

    // ff_mov_read_esds: the decoder set-up an MPEG-4 descriptor claims is
    // allocated before it's read, up to a gigabyte, wherever the box ends.
    void decoderConfig(BoxBytes& reader, BoxCursor& cursor)
    {
        auto descriptor = [&cursor](std::uint32_t& tag) {
            tag = cursor.u8();
            std::uint32_t length = 0;
            for (int i = 0; i < 4; ++i) {
                const std::uint32_t c = cursor.u8();
                length = length << 7 | (c & 0x7F);
                if (!(c & 0x80))
                    break;
            }
            return length;
        };
        std::uint32_t tag = 0;
        descriptor(tag);
        if (tag == 3) { // ES_Descriptor: its ID, flags and what they announce
            cursor.skip(2);
            const std::uint32_t flags = cursor.u8();
            if (flags & 0x80)
                cursor.skip(2);
            if (flags & 0x40)
                cursor.skip(cursor.u8());
            if (flags & 0x20)
                cursor.skip(2);
        } else {
            cursor.skip(2);
        }
        descriptor(tag);
        if (tag != 4) // DecoderConfigDescriptor
            return;
        const std::uint32_t objectType = cursor.u8();
        cursor.skip(12);
        const std::uint32_t length = descriptor(tag);
        // MPEG-1 and MPEG-2 audio carry no set-up, and FFmpeg reads none for them.
        if (tag != 5 || objectType == 0x69 || objectType == 0x6B)
            return;
        // FFmpeg gives up on the file when the bytes aren't there; only the allocation comes first.
        if (static_cast<std::int64_t>(length) > reader.size() - cursor.position())
            refuse("a decoder set-up claims " + std::to_string(length) + " bytes past the end of the data");
    }

    // Ported from mov_read_stsc: invalid entries are replaced by their successor
    // or raised to the least valid value, so the runs counted are FFmpeg's.
    void chunkTable(BoxBytes& reader, const Box& box, std::uint32_t count, Track* last)
    {
        fits(box, 8, count, 12);
        struct Entry {
            std::int64_t first, samples, id;
        };
        std::vector<Entry> entries(count);
        BoxCursor cursor(reader, box.payload + 8);
        for (Entry& e : entries) {
            e.first = static_cast<std::int32_t>(cursor.u32());
            e.samples = static_cast<std::int32_t>(cursor.u32());
            e.id = static_cast<std::int32_t>(cursor.u32());
        }
        std::size_t used = entries.size();
        for (std::size_t i = used; i-- > 0;) {
            const std::int64_t firstMin = static_cast<std::int64_t>(i) + 1;
            Entry& e = entries[i];
            const bool invalid = (i + 1 < used && e.first >= entries[i + 1].first)
                              || (i > 0 && e.first <= entries[i - 1].first) || e.first < firstMin || e.samples < 1
                              || e.id < 1;
            if (!invalid)
                continue;
            if (i + 1 >= used) {
                if (e.samples == 0 && i > 0) {
                    --used;
                    continue;
                }
                e.first = std::max(e.first, firstMin);
                if (i > 0 && e.first <= entries[i - 1].first)
                    e.first = std::min<std::int64_t>(entries[i - 1].first + 1, INT_MAX);
                e.samples = std::max<std::int64_t>(e.samples, 1);
                e.id = std::max<std::int64_t>(e.id, 1);
                continue;
            }
            e.first = entries[i + 1].first - 1;
            e.samples = entries[i + 1].samples;
            e.id = entries[i + 1].id;
        }
        if (used == 0 || !last)
            return;
        ChunkRuns runs;
        for (std::size_t i = 0; i + 1 < used; ++i) {
            const std::int64_t chunks = std::max<std::int64_t>(entries[i + 1].first - entries[i].first, 0);
            runs.closedBlocks = sum(runs.closedBlocks, product(static_cast<std::uint64_t>(chunks),
                                                              blocksPerChunk(static_cast<std::uint64_t>(entries[i].samples))));
        }
        runs.lastFirstChunk = static_cast<std::uint64_t>(std::max<std::int64_t>(entries[used - 1].first, 1));
        runs.lastBlocksPerChunk = blocksPerChunk(static_cast<std::uint64_t>(entries[used - 1].samples));
        last->chunkRuns.push_back(runs);
    }

    // FFmpeg reads as many edits as the box holds, whatever its count says,
    // and skips the empty ones in front; each edit after that copies index
    // entries (an empty one those from the track's start for its length).
    void editList(BoxCursor& cursor, const Box& box, std::uint32_t version, Track* last)
    {
        const std::int64_t entryBytes = version == 1 ? 20 : 12;
        const std::uint64_t count = static_cast<std::uint64_t>(std::max<std::int64_t>(box.bytes() - 8, 0) / entryBytes);
        cursor.skip(4);
        std::uint64_t edits = 0;
        std::uint64_t duration = 0;
        for (std::uint64_t i = 0; i < count; ++i) {
            std::uint64_t length;
            std::int64_t time;
            if (version == 1) {
                length = cursor.u64();
                time = static_cast<std::int64_t>(cursor.u64());
            } else {
                length = cursor.u32();
                time = static_cast<std::int32_t>(cursor.u32());
            }
            cursor.skip(4);
            if (time == -1 && edits == 0)
                continue;
            ++edits;
            duration = sum(duration, length);
        }
        // Of a track's two lists, the larger claims count.
        if (last) {
            last->edits = std::max(last->edits, edits);
            last->editDuration = std::max(last->editDuration, duration);
        }
    }

    // What mov_fix_index copies for the track's edits: at most every entry
    // once per edit, and never more than the entries the edits' time can hold
    // (at the shortest sample duration), with a key frame's run on each side of
    // every edit and, for sound, the second FFmpeg decodes in front of it.
    std::uint64_t editedEntries(const Track& t, std::uint64_t entries) const
    {
        const std::uint64_t everyEdit = product(entries, std::max<std::uint64_t>(t.edits, 1));
        // Samples of no duration could all play at one instant of an edit.
        if (t.edits <= 1 || movieTimeScale_ == 0 || t.timeScale == 0 || t.shortestDelta == 0
            || t.shortestDelta == UINT64_MAX)
            return everyEdit;
        // Media time of all edits, rounded up, in samples of the shortest duration.
        if (t.editDuration != 0 && t.timeScale > UINT64_MAX / t.editDuration)
            return everyEdit;
        const std::uint64_t mediaTime = t.editDuration * t.timeScale / movieTimeScale_ + 1;
        const std::uint64_t played = mediaTime / t.shortestDelta + 1;
        std::uint64_t syncGap = 1;
        if (t.syncSamples > 0)
            syncGap = std::max(t.longestSyncGap, t.samples > t.lastSync ? t.samples - t.lastSync + 1 : 1);
        const bool video = t.handler == fourcc("vide") && !t.handlerMixed;
        const std::uint64_t preRoll = video ? 0 : t.timeScale / t.shortestDelta + 1;
        const std::uint64_t perEdit = sum(sum(2, preRoll), product(2, syncGap));
        const std::uint64_t copied = sum(played, product(t.edits, perEdit));
        return std::min(everyEdit, sum(entries, copied));
    }

    void trackRun(BoxCursor& cursor, const Box& box, std::uint32_t flags)
    {
        const std::uint32_t count = cursor.u32();
        const std::uint64_t header = 8 + (flags & 0x1 ? 4 : 0) + (flags & 0x4 ? 4 : 0);
        std::uint64_t perSample = 0;
        for (std::uint32_t bit : {0x100u, 0x200u, 0x400u, 0x800u})
            perSample += flags & bit ? 4 : 0;
        // The last fragment of a cut download may end inside its run: held to the
        // box's own size, the count still goes on the bill below.
        const std::uint64_t bytes = static_cast<std::uint64_t>(box.declaredEnd - box.payload);
        if (perSample > 0 && (bytes < header || count > (bytes - header) / perSample))
            refuse("a fragment run claims " + std::to_string(count) + " samples in " + std::to_string(bytes) + " bytes");
        if (!foundRunHeader_)
            return;
        runSamples_ += count;
        for (Track& t : tracks_) {
            if (t.id == static_cast<std::int32_t>(runTrack_)) {
                t.entries = sum(t.entries, count);
                break;
            }
        }
    }

    void segmentIndex(BoxCursor& cursor, const Box& box, std::uint32_t version)
    {
        if (version > 1)
            return;
        cursor.skip(8);
        std::int64_t firstOffset;
        if (version == 0) {
            cursor.skip(4);
            firstOffset = cursor.u32();
        } else {
            cursor.skip(8);
            firstOffset = static_cast<std::int64_t>(cursor.u64());
        }
        cursor.skip(2);
        const std::uint32_t count = cursor.u16();
        fits(box, version == 0 ? 24 : 32, count, 12);
        std::int64_t offset = box.end;
        if ((firstOffset > 0 && offset > INT64_MAX - firstOffset) || (firstOffset < 0 && offset < INT64_MIN - firstOffset))
            return;
        offset += firstOffset;
        for (std::uint32_t i = 0; i < count; ++i) {
            fragmentAt(offset);
            const std::uint32_t size = cursor.u32();
            cursor.skip(8);
            if (size & 0x80000000u || offset > INT64_MAX - size)
                return;
            offset += size;
        }
    }

    // FFmpeg's fragment index is kept sorted: a fragment in front of known ones
    // moves them all, so a file listing its fragments backwards costs the square.
    void fragmentAt(std::int64_t offset)
    {
        if (fragments_.empty() || offset > fragments_.back()) {
            fragments_.push_back(offset);
            return;
        }
        const auto at = std::lower_bound(fragments_.begin(), fragments_.end(), offset);
        if (*at == offset)
            return;
        fragmentMoves_ += static_cast<std::uint64_t>(fragments_.end() - at);
        if (fragmentMoves_ > fileSize_)
            refuse("fragments listed out of order would shuffle the fragment index "
                   + std::to_string(fragmentMoves_) + " times");
        fragments_.insert(at, offset);
    }

    // An encryption record costs FFmpeg as much as several index entries, and
    // with a constant IV the box holds nothing per sample.
    void encryptedSamples(std::uint32_t count) { encryptedSamples_ += count; }

    // The index FFmpeg builds for the track at the end of its trak box.
    void finishTrack(Track& t)
    {
        std::uint64_t chunkBlocks = 0;
        for (const ChunkRuns& runs : t.chunkRuns)
            chunkBlocks = std::max(chunkBlocks, runs.blocks(t.chunks));
        // PCM-style blocks only for sound; with a sound handler and PCM timing
        // alone that's certain, otherwise the larger of the two ways.
        std::uint64_t entries;
        const bool sound = t.handler == fourcc("soun") && !t.handlerMixed;
        const bool notSound = t.handler == fourcc("vide") && !t.handlerMixed;
        if (sound && t.pcmTiming && !t.otherTiming)
            entries = chunkBlocks;
        else if (notSound || !t.pcmTiming)
            entries = t.samples;
        else
            entries = std::max(chunkBlocks, t.samples);
        std::uint64_t indexed = editedEntries(t, entries);
        // HEVC open-GOP key frames: FFmpeg unrolls ctts and the sync groups per sample.
        if (t.syncGroups)
            indexed = sum(indexed, sum(t.compositionSamples, t.syncGroupSamples));
        t.entries = sum(t.entries, indexed);
        trackSamples_ = sum(trackSamples_, indexed);
    }

    void finish()
    {
        // A fragment costs an entry of about two index entries' size per track.
        const std::uint64_t fragmentCost = product(2 * fragments_.size(), std::max<std::size_t>(tracks_.size(), 1));
        const std::uint64_t claimed = sum(sum(trackSamples_, runSamples_), sum(fragmentCost, product(8, encryptedSamples_)));
        if (claimed > fileSize_)
            refuse("the sample tables claim " + std::to_string(claimed) + " samples in a file of "
                   + std::to_string(fileSize_) + " bytes");
        std::uint64_t chapters = 0;
        for (std::int32_t id : chapterTracks_) {
            for (const Track& t : tracks_) {
                if (t.id == id) {
                    chapters = sum(chapters, t.entries);
                    break;
                }
            }
        }
        if (chapters > mostChapterSamples)
            refuse("the chapter tracks claim " + std::to_string(chapters) + " chapters");
    }

    std::uint64_t fileSize_;
    std::uint64_t movieTimeScale_ = 0;
    int depth_ = 0;
    bool retry_ = false;
    bool foundMovie_ = false;
    std::vector<Track> tracks_;
    std::optional<std::size_t> current_;
    std::vector<std::int32_t> chapterTracks_;
    std::vector<std::uint32_t> extendedTracks_;
    bool foundRunHeader_ = false;
    std::uint32_t runTrack_ = 0;
    std::vector<std::int64_t> fragments_;
    std::uint64_t fragmentMoves_ = 0;
    std::uint64_t trackSamples_ = 0;
    std::uint64_t runSamples_ = 0;
    std::uint64_t encryptedSamples_ = 0;
};

} // namespace

void SampleTableCheck::run(FileSource& source)
{
    FileBoxBytes reader(source);
    Walk walk(reader);
    walk.file(reader);
    if (const std::int64_t at = avio_seek(source.avio(), 0, SEEK_SET); at < 0)
        throw readError(static_cast<int>(at), source.lastErrno());
}

} // namespace media::detail
