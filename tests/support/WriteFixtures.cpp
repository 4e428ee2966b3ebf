// Writes a handful of tiny real movies into a folder: the fuzzers' seed corpus
// and the inputs of the valgrind check. Small on purpose, so a fuzzer mutates
// them quickly and a run under valgrind stays short.
#include "MovieFixture.h"

#include <exception>
#include <filesystem>
#include <iostream>

using fixture::Codec;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: tovo_write_fixtures FOLDER\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const struct {
        const char* name;
        fixture::MovieSpec spec;
    } movies[] = {
        {"aac-mono.mp4", {true, 0.3, {{Codec::aac, 1, 8000}}}},
        {"aac-stereo.m4v", {true, 0.3, {{Codec::aac, 2, 22050, "eng"}}}},
        {"pcm-s16le.mov", {true, 0.2, {{Codec::pcm_s16le, 1, 8000}}}},
        {"pcm-two-tracks.mov", {true, 0.1, {{Codec::pcm_s24be, 2, 8000}, {Codec::pcm_f32le, 1, 11025, "fre"}}}},
        {"audio-only.mov", {false, 0.2, {{Codec::aac, 1, 8000}}}},
    };
    try {
        std::filesystem::create_directories(folder);
        for (const auto& movie : movies) {
            fixture::writeMovie(folder / movie.name, movie.spec);
            std::cout << (folder / movie.name).string() << "\n";
        }
    } catch (const std::exception& error) {
        std::cerr << "tovo_write_fixtures: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
