#include "CliOptions.h"

#include "OutputDescription.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <iostream>

#ifndef TOVO_VERSION
#define TOVO_VERSION "1.1"
#endif

namespace {

std::string lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

int usageError(const std::string& message)
{
    std::cerr << "tovoextract-cli: " << message << " (see --help)\n";
    return 2;
}

} // namespace

CliParse parseCommandLine(int argc, char** argv)
{
    CLI::App app{"Extracts the audio of MP4, MOV and M4V videos as M4A, WAV or AIFF files.", "tovoextract-cli"};
    app.set_version_flag("--version", "tovoextract-cli " TOVO_VERSION);
    CliOptions options;
    std::string format = "m4a";
    std::optional<std::string> quality;
    std::optional<std::int64_t> rate, bits;
    std::int64_t track = 1;
    std::optional<std::string> output;

    app.add_option("FILE", options.files, "Videos to work on")->required();
    app.add_option("-f,--format", format, "Output format: m4a, wav or aiff (default m4a)");
    app.add_option("-q,--quality", quality,
                   "Preset: small, standard, high, or original (AAC kept as it is; WAV/AIFF at the source's rate)");
    app.add_option("-r,--rate", rate, "Sample rate in Hz for WAV and AIFF (8000 to 192000)");
    app.add_option("-b,--bits", bits, "Bit depth for WAV and AIFF: 16 or 24");
    app.add_option("-t,--track", track, "Audio track, counted from 1 (default 1)");
    app.add_option("-o,--output", output, "One folder for every output (default: beside each video)");
    app.add_option("-j,--jobs", options.jobs, "Files converted at once (default 1)");
    app.add_option("--threads", options.threads,
                   "Threads for one file (default: every core, shared among --jobs; 1: one after another)");
    app.add_flag("--inspect", options.inspect, "Inspect only: print each video's duration and audio tracks");
    app.add_flag("--json", options.json, "Print one JSON document on standard output");
    app.add_flag("--quiet", options.quiet, "Show no progress");
    app.add_flag("--verbose", options.verbose, "Also print the library's own words for each failure on standard error");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return {std::nullopt, 0};
    } catch (const CLI::CallForVersion&) {
        std::cout << "tovoextract-cli " TOVO_VERSION "\n";
        return {std::nullopt, 0};
    } catch (const CLI::ParseError& error) {
        return {std::nullopt, usageError(error.what())};
    }

    std::string kindText = lower(format);
    auto kind = kindText == "m4a" ? std::optional(AudioKind(AudioKind::m4a))
              : kindText == "wav" ? std::optional(AudioKind(AudioKind::wav))
              : kindText == "aiff" ? std::optional(AudioKind(AudioKind::aiff))
                                   : std::nullopt;
    if (!kind)
        return {std::nullopt, usageError("unknown format “" + format + "”; use m4a, wav or aiff")};
    options.settings.kind = *kind;
    if (quality) {
        std::string q = lower(*quality);
        auto preset = q == "small" ? std::optional(AudioQuality(AudioQuality::small))
                    : q == "standard" ? std::optional(AudioQuality(AudioQuality::standard))
                    : q == "high" ? std::optional(AudioQuality(AudioQuality::high))
                    : q == "original" ? std::optional(AudioQuality(AudioQuality::original))
                                  : std::nullopt;
        if (!preset)
            return {std::nullopt, usageError("unknown quality “" + *quality + "”; use small, standard, high or original")};
        applyPreset(options.settings, *preset);
    }
    if (rate) {
        if (*rate < 8000 || *rate > 192000)
            return {std::nullopt, usageError("--rate must be between 8000 and 192000 Hz")};
        options.settings.rate = *rate;
    }
    if (bits) {
        if (*bits != 16 && *bits != 24)
            return {std::nullopt, usageError("--bits must be 16 or 24")};
        options.settings.bits = *bits;
    }
    if (track < 1)
        return {std::nullopt, usageError("--track counts from 1")};
    options.track = track - 1;
    if (options.jobs < 1)
        return {std::nullopt, usageError("--jobs must be at least 1")};
    if (options.threads < 0)
        return {std::nullopt, usageError("--threads can’t be negative")};
    if (output) {
        std::error_code error;
        if (!std::filesystem::is_directory(*output, error))
            return {std::nullopt, usageError("the output folder “" + *output + "” doesn’t exist")};
        options.output = std::filesystem::absolute(*output).lexically_normal();
    }
    return {std::move(options), 0};
}
