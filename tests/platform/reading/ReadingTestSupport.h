#pragma once

#include "TempFolderTest.h"

#include "platform/media/AssetReader.h"
#include "platform/media/AudioFormat.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/PcmBuffer.h"
#include "platform/media/SampleBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace reading_test {

using ::TempFolderTest;

struct ReadAll {
    media::AssetReader::Status status = media::AssetReader::Status::unknown;
    std::string error;
    std::vector<media::SampleBuffer> buffers;

    std::int64_t frames() const
    {
        std::int64_t total = 0;
        for (const auto& b : buffers)
            total += b.numSamples();
        return total;
    }
};

inline ReadAll readAll(const media::MediaAsset& asset, media::AssetTrack track, bool decode)
{
    ReadAll result;
    media::AssetReader reader(asset);
    if (!reader.canAddOutput(track, decode)) {
        ADD_FAILURE() << "canAddOutput refused track " << track.index;
        return result;
    }
    reader.addOutput(track, decode);
    if (!reader.startReading()) {
        ADD_FAILURE() << "startReading: " << reader.errorDescription();
        return result;
    }
    while (auto buffer = reader.copyNextSampleBuffer())
        result.buffers.push_back(*buffer);
    result.status = reader.status();
    result.error = reader.errorDescription();
    return result;
}

// The raw bytes of a buffer, through the public copy path.
inline std::vector<std::uint8_t> bytesOf(const media::SampleBuffer& buffer)
{
    auto format = media::AudioFormat::fromStreamDescription(buffer.formatDescription().value());
    if (!format || buffer.numSamples() == 0)
        return {};
    auto pcm = media::PcmBuffer::make(*format, static_cast<std::uint32_t>(buffer.numSamples()));
    if (!pcm || !buffer.copyPCMData(0, buffer.numSamples(), *pcm)) {
        ADD_FAILURE() << "copyPCMData refused a buffer's own format";
        return {};
    }
    const std::uint8_t* p = pcm->plane(0);
    return {p, p + buffer.numSamples() * format->bytesPerFrame()};
}

// Interprets interleaved bytes (up to 32-bit) by a description, independently of the code under test.
inline std::vector<std::vector<float>> channelsFromBytes(const media::StreamDescription& d,
                                                         const std::vector<std::uint8_t>& bytes,
                                                         std::vector<std::vector<float>> into = {})
{
    const int channels = static_cast<int>(d.channelsPerFrame);
    const int width = d.bitsPerChannel / 8;
    if (width < 1 || width > 4) {
        ADD_FAILURE() << "no test reading for " << d.bitsPerChannel << "-bit samples";
        return into;
    }
    into.resize(static_cast<std::size_t>(channels));
    const std::size_t frames = bytes.size() / static_cast<std::size_t>(width * channels);
    for (std::size_t f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            const std::uint8_t* s = bytes.data() + (f * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)) * static_cast<std::size_t>(width);
            std::uint32_t u = 0;
            for (int b = 0; b < width; ++b) {
                int shift = d.isBigEndian ? 8 * (width - 1 - b) : 8 * b;
                u |= static_cast<std::uint32_t>(s[b]) << shift;
            }
            float value = 0;
            if (d.isFloat) {
                std::memcpy(&value, &u, sizeof value);
            } else {
                // Sign-extend from the sample's width.
                std::int32_t v = static_cast<std::int32_t>(u << (32 - 8 * width)) >> (32 - 8 * width);
                value = static_cast<float>(v / std::ldexp(1.0, 8 * width - 1));
            }
            into[static_cast<std::size_t>(c)].push_back(value);
        }
    }
    return into;
}

inline std::vector<std::vector<float>> channelsOf(const std::vector<media::SampleBuffer>& buffers)
{
    std::vector<std::vector<float>> channels;
    for (const auto& b : buffers)
        if (b.numSamples() > 0)
            channels = channelsFromBytes(*b.formatDescription(), bytesOf(b), std::move(channels));
    return channels;
}

} // namespace reading_test
