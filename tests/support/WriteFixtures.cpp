// Writes a handful of tiny real movies into a folder: the fuzzers' seed corpus
// and the inputs of the valgrind check. Small on purpose, so a fuzzer mutates
// them quickly and a run under valgrind stays short; varied, so it starts from
// each structure real files have: fragments, edit lists, composition offsets,
// chapters, 64-bit chunk offsets, several sample descriptions, a compressed
// movie header, QuickTime sound descriptions with their 'wave' box, PCM and ALAC.
#include "MovieFixture.h"
#include "Mp4Boxes.h"

#include <exception>
#include <filesystem>
#include <iostream>

using fixture::Codec;

namespace {

// Rewrites a written movie in place, for structures FFmpeg's muxer only writes
// for files too large to be seeds.
enum class Rewrite { none, largeChunkOffsets, twoSampleDescriptions, compressedHeader };

void rewrite(const std::filesystem::path& file, Rewrite how)
{
    if (how == Rewrite::none)
        return;
    mp4::Bytes bytes = mp4::readBytes(file);
    switch (how) {
    case Rewrite::none:
        break;
    case Rewrite::largeChunkOffsets:
        mp4::useLargeChunkOffsets(bytes);
        break;
    case Rewrite::twoSampleDescriptions:
        mp4::addSampleDescription(bytes);
        break;
    case Rewrite::compressedHeader:
        mp4::compressMovieHeader(bytes);
        break;
    }
    mp4::writeBytes(file, bytes);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: tovo_write_fixtures FOLDER\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const fixture::AudioTrackSpec aacMono{Codec::aac, 1, 8000};
    const struct {
        const char* name;
        fixture::MovieSpec spec;
        Rewrite rewrite = Rewrite::none;
    } movies[] = {
        {"aac-mono.mp4", {true, 0.3, {aacMono}}},
        {"aac-stereo.m4v", {true, 0.3, {{Codec::aac, 2, 22050, "eng"}}}},
        {"pcm-s16le.mov", {true, 0.2, {{Codec::pcm_s16le, 1, 8000}}}},
        {"pcm-two-tracks.mov", {true, 0.1, {{Codec::pcm_s24be, 2, 8000}, {Codec::pcm_f32le, 1, 11025, "fre"}}}},
        {"audio-only.mov", {false, 0.2, {aacMono}}},
        {"aac-wave.mov", {true, 0.2, {aacMono}}},
        {"fragmented.mp4", {true, 0.3, {aacMono}, "frag_keyframe+empty_moov"}},
        {"fragment-per-frame.mp4", {true, 0.2, {aacMono}, "frag_every_frame+empty_moov+default_base_moof"}},
        {"pcm-index-first.mov", {true, 0.2, {{Codec::pcm_s16be, 2, 8000}}, "faststart"}},
        {"b-frames.mp4", {true, 0.5, {aacMono}, "", 2}},
        {"chapters.m4v", {true, 0.3, {aacMono}, "", 0, {0.0, 0.1, 0.2}}},
        {"delayed-audio.mov", {true, 0.3, {{.codec = Codec::aac, .channels = 1, .sampleRate = 8000, .delay = 0.3}}}},
        {"alac.mov", {true, 0.2, {{Codec::alac, 2, 8000}}}},
        {"alac.mp4", {true, 0.2, {{Codec::alac, 1, 8000}}}},
        {"large-chunk-offsets.mp4", {true, 0.3, {aacMono}}, Rewrite::largeChunkOffsets},
        {"two-sample-descriptions.mov", {true, 0.2, {{Codec::pcm_s16be, 1, 8000}}}, Rewrite::twoSampleDescriptions},
        {"compressed-header.mov", {true, 0.2, {aacMono}}, Rewrite::compressedHeader},
    };
    try {
        std::filesystem::create_directories(folder);
        for (const auto& movie : movies) {
            fixture::writeMovie(folder / movie.name, movie.spec);
            rewrite(folder / movie.name, movie.rewrite);
            std::cout << (folder / movie.name).string() << "\n";
        }
    } catch (const std::exception& error) {
        std::cerr << "tovo_write_fixtures: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
