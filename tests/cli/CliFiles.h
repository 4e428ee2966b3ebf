#pragma once

#include "AudioAnalysis.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

// Every name in folder, hidden ones too, sorted: what a run left there.
inline std::vector<std::string> names(const std::filesystem::path& folder)
{
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// The tone an output holds, which says which video it came from.
inline double toneOf(const std::filesystem::path& audio)
{
    auto decoded = fixture::decodeAudioFile(audio);
    return fixture::dominantFrequency(decoded.samples.at(0), decoded.sampleRate);
}

// The lines of a tool's output, without their line ends.
inline std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

// The bytes a base64 text stands for, as the JSON output's "_bytes" fields give a name.
inline std::string fromBase64(const std::string& text)
{
    static const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    unsigned bits = 0;
    int count = 0;
    for (char c : text) {
        const std::size_t value = digits.find(c);
        if (value == std::string::npos)
            break;
        bits = (bits << 6) | static_cast<unsigned>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    return bytes;
}
