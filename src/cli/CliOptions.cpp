/*
 * Turns argv into a checked CliOptions, or into an exit code once help, version or a usage error
 * is printed. parseCommandLine registers the options with the parser, lets commandLineMistake walk
 * the raw arguments, and only then parses. Numbers arrive as text, which number and readLoudness
 * convert; format and quality are matched by name. Checks on combinations and folders follow, then
 * warnings, which change nothing in the result. The first mistake found ends the parsing through
 * usageError.
 */
#include "CliOptions.h"

#include "LoudnessPresets.h"
#include "OutputDescription.h"
#include "StandardOutput.h"
#include "TerminalText.h"
#include "platform/system/AvailableCores.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <charconv>
#include <cmath>
#include <iostream>
#include <limits>
#include <system_error>
#include <variant>

#ifndef TOVO_VERSION
// Must be a string literal: the version texts below are joined to it at compile time.
#define TOVO_VERSION "1.1"
#endif

namespace {

// Plain text tied to nothing: when presets, loudness targets, encoder rates or exit codes change
// in the code, the figures here have to be changed by hand.
constexpr const char* footer = R"(Presets:
  small     M4A 96 kbps, MP3 128 kbps, Opus 64 kbps; WAV, AIFF, FLAC 44100 Hz, 16 bits
  standard  M4A 160 kbps, MP3 192 kbps, Opus 96 kbps; WAV, AIFF, FLAC 48000 Hz, 16 bits
  high      M4A 256 kbps, MP3 320 kbps, Opus 160 kbps; WAV, AIFF, FLAC 48000 Hz, 24 bits
  original  a track already in the format's codec is copied as it is (AAC or ALAC
            into M4A, FLAC, MP3, Opus); other audio as high, and WAV, AIFF and FLAC
            keep the source's rate
  speech    one channel: M4A and MP3 64 kbps, Opus 32 kbps; WAV, AIFF, FLAC 16000 Hz,
            16 bits
Without one: M4A 160 kbps, MP3 192 kbps, Opus 96 kbps, 44100 Hz and 16 bits.
--rate and --bits override the preset for WAV, AIFF and FLAC. M4A and MP3 are
encoded at 44100 Hz, Opus at 48000 Hz.

Loudness: --loudness measures each track first (EBU R128) and brings it to the
target with one gain; a limiter holds true peaks at --true-peak only where that
gain would lift them past it. podcast is -16 LUFS, streaming -14, broadcast -23.

Examples:
  tovoextract-cli -f wav -o ~/Audio holiday.mov party.mp4
  find . -name '*.mp4' -print0 | tovoextract-cli -0 --files-from - --skip-existing --json-lines

Standard output has one line per file as it is done (the audio file's path), or
JSON with --json or --json-lines; every message is on standard error.

Exit codes: 0 every file saved or skipped; 1 a file failed for itself (damaged,
no audio, …), or standard output couldn't be written; 75 a file failed for the
machine (disk full, no permission, I/O error, …; worth retrying; wins over 1);
2 usage error; 130 interrupted (SIGINT); 143 terminated (SIGTERM).)";

std::string lower(std::string text)
{
    // tolower is undefined for negative values, which a plain char can hold for a byte of UTF-8
    // text; the cast keeps it in range.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Prints the message at once and gives a result without options, so a caller can return it
// directly; the exit code is usageFailure's 2.
CliParse usageError(const std::string& message) { return {std::nullopt, usageFailure(message)}; }

// A name the user gave, as a usage error shows it.
std::string inQuotes(const std::string& name) { return "“" + printedName(name, 2) + "”"; }

// A mistake on the command line in our words, found before the parser sees
// it: its own texts ("Could not convert: --json = banana") are no user's. An
// empty value is a mistake: "--output=" or "-o ''" would otherwise be taken
// for the current folder, or "--output=" for the next argument.
std::optional<std::string> commandLineMistake(const CLI::App& app, int argc, char** argv)
{
    // i is moved past a separate value as well, so that a value isn't taken for an option. The
    // first mistake from the left is the one reported.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--")
            return std::nullopt;
        // Operands, the empty string and a lone - pass here; parseCommandLine refuses - as a FILE
        // later.
        if (arg.size() < 2 || arg[0] != '-')
            continue;
        const bool longForm = arg[1] == '-';
        const std::size_t equals = longForm ? arg.find('=') : std::string::npos;
        const std::string name = longForm ? arg.substr(0, equals) : arg.substr(0, 2);
        const CLI::Option* option = app.get_option_no_throw(name);
        if (!option)
            return "unknown option " + inQuotes(name);
        // get_name gives the long form where there is one, so a mistake with -o is told as
        // --output.
        const std::string shown = option->get_name();
        if (option->get_expected_max() == 0) {
            if (equals != std::string::npos)
                return shown + " takes no value";
            // "-0q": short flags written together.
            for (std::size_t k = 2; !longForm && k < arg.size(); ++k) {
                const CLI::Option* next = app.get_option_no_throw(std::string{'-', arg[k]});
                if (!next)
                    return "unknown option " + inQuotes(std::string{'-', arg[k]});
                // An option with a value ends the run of flags: in -0qhigh the rest is its value,
                // in -0q the next argument is.
                if (next->get_expected_max() != 0) {
                    if (k + 1 == arg.size() && i + 1 >= argc)
                        return next->get_name() + " needs a value";
                    if (k + 1 == arg.size() && *argv[++i] == '\0')
                        return next->get_name() + " needs a value";
                    break;
                }
            }
            continue;
        }
        const bool attached = longForm ? equals != std::string::npos : arg.size() > 2;
        if (attached) {
            if (arg.size() == (longForm ? equals + 1 : 2))
                return shown + " needs a value";
            continue;
        }
        if (i + 1 >= argc || *argv[i + 1] == '\0')
            return shown + " needs a value";
        // The value is skipped unread, so the -16 of --loudness -16 isn't reported as an unknown
        // option -1.
        ++i;
    }
    return std::nullopt;
}

// A number of digits alone (and a sign) that doesn't fit is too large (or
// too small), not "not a number".
std::variant<std::int64_t, std::errc> wholeNumber(const std::string& text)
{
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    // On overflow from_chars still stops after the last digit, so 99999999999999999999 gets past
    // this test as out of range, while 12x stops at the x and is no number. A leading + or space
    // is refused too.
    if (text.empty() || stop != end || (error != std::errc() && error != std::errc::result_out_of_range))
        return std::errc::invalid_argument;
    if (error == std::errc::result_out_of_range)
        return error;
    return value;
}

// Options are read as text and turned into numbers here, so that a mistake is
// told in our words, with the value the user typed.
struct Number {
    const char* option;
    // A reference to the caller's text, so a Number mustn't outlive it.
    const std::optional<std::string>& text;
    std::int64_t min;
    std::int64_t max;
    const char* range; // what to say when the value is out of range
    // Whether the top of the range is only as far as the type goes: past it is "too large".
    bool open = false;
};

// The value, nothing when the option is absent, or the usage error's message.
std::variant<std::monostate, std::int64_t, std::string> number(const Number& n)
{
    if (!n.text)
        return std::monostate{};
    const auto parsed = wholeNumber(*n.text);
    const auto* value = std::get_if<std::int64_t>(&parsed);
    if (!value && std::get<std::errc>(parsed) != std::errc::result_out_of_range)
        return std::string(n.option) + " takes a whole number, not " + inQuotes(*n.text);
    // A value that didn't fit has no number to compare, so its sign tells which end it passed; the
    // text isn't empty, since wholeNumber rejects that as no number. --jobs 3000000000 is above
    // the int limit and told as too large, --jobs -5 as negative.
    const bool tooLarge = value ? *value > n.max : n.text->front() != '-';
    if (tooLarge && n.open)
        return std::string(n.option) + " " + *n.text + " is too large";
    if (!value || *value < n.min || *value > n.max)
        return std::string(n.option) + " " + n.range;
    return *value;
}

// A decimal number such as -16 or -18.5, entirely.
std::optional<double> decimalNumber(const std::string& text)
{
    double value = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    // from_chars also reads inf and nan; nan would get through the range checks of readLoudness,
    // as its comparisons are false.
    if (error != std::errc() || stop != end || text.empty() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// --loudness and --true-peak into the settings, or the usage error's message.
std::optional<std::string> readLoudness(const std::optional<std::string>& loudness,
                                        const std::optional<std::string>& truePeak, AudioSettings& settings)
{
    std::optional<double> target;
    if (loudness) {
        const std::string word = lower(*loudness);
        for (const LoudnessPreset& preset : loudnessPresets)
            if (word == preset.name)
                target = preset.integrated;
        // Neither a preset's name nor off: it has to be a number. A forgotten minus, as in 16,
        // then fails the range check.
        if (!target && word != "off") {
            target = decimalNumber(*loudness);
            if (!target)
                return "--loudness takes LUFS (such as -16), podcast, streaming, broadcast or off, not “" + *loudness
                       + "”";
            if (*target < lowestLoudness || *target > highestLoudness)
                return std::string("--loudness must be between -70 and -5 LUFS");
        }
    }
    double ceiling = LoudnessTarget{}.truePeak;
    // Checked even without a target, so a bad --true-peak is an error with or without --loudness.
    if (truePeak) {
        const std::optional<double> value = decimalNumber(*truePeak);
        if (!value)
            return "--true-peak takes dBTP (such as -1), not “" + *truePeak + "”";
        if (*value < lowestTruePeak || *value > highestTruePeak)
            return std::string("--true-peak must be between -20 and 0 dBTP");
        ceiling = *value;
    }
    // settings is written only here, after both texts have passed. Without a target the ceiling is
    // dropped, and parseCommandLine warns of that unless it is only to inspect.
    settings.loudness = target ? std::optional(LoudnessTarget{*target, ceiling}) : std::nullopt;
    return std::nullopt;
}

} // namespace

CliParse parseCommandLine(int argc, char** argv)
{
    CLI::App app{"Extracts the audio of MP4, MOV and M4V videos as M4A, WAV, AIFF, FLAC, MP3 or Opus files.", "tovoextract-cli"};
    app.set_version_flag("--version", "tovoextract-cli " TOVO_VERSION);
    app.footer(footer);
    // The parser keeps references to options and the variables below and fills them in parse, so
    // they have to stay in place until then.
    CliOptions options;
    std::string format = "m4a";
    std::optional<std::string> quality, rate, bits, track, jobs, threads, output, relativeTo, loudness, truePeak;
    std::vector<std::string>& filesFrom = options.lists;
    bool& nulSeparated = options.nulSeparated;
    bool skipExisting = false, overwrite = false;

    // As in most tools, an option given twice takes its last value.
    const auto add = [&app](const char* names, auto& value, const char* placeholder, const char* description) {
        // value has to be a reference to the caller's variable: the parser writes to it after this
        // lambda has returned.
        app.add_option(names, value, description)
            ->type_name(placeholder)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    };
    app.add_option("FILE", options.files, "Videos to work on")->type_name("");
    add("-f,--format", format, "FORMAT", "Output format: m4a, wav, aiff, flac, mp3 or opus (default m4a)");
    add("-q,--quality", quality, "QUALITY", "Preset: small, standard, high, original or speech (see Presets below)");
    add("-r,--rate", rate, "HZ", "Sample rate for WAV, AIFF and FLAC, 8000 to 192000 (default 44100, or the preset's)");
    add("-b,--bits", bits, "BITS", "Bit depth for WAV, AIFF and FLAC: 16 or 24 (default 16, or the preset's)");
    add("--loudness", loudness, "LUFS",
        "Bring each output to this loudness: -70 to -5 LUFS, podcast, streaming, broadcast or off (default off)");
    add("--true-peak", truePeak, "DBTP", "Ceiling for true peaks with --loudness, -20 to 0 (default -1)");
    add("-t,--track", track, "N", "Audio track, counted from 1 (default 1)");
    add("-o,--output", output, "DIR", "One folder for every output (default: beside each video)");
    add("--relative-to", relativeTo, "ROOT",
        "With --output, each audio file at its video's path under ROOT (a/b/clip.mov: DIR/a/b/clip.m4a)");
    add("-j,--jobs", jobs, "N", "Files converted at once; 0: one per core this process may use (default 1)");
    add("--threads", threads, "N", "Threads for one file; 0: every core, shared among --jobs (default 0)");
    // Each list adds to the ones before, as in tar and rsync.
    app.add_option("--files-from", filesFrom, "Also the videos named in FILE, one a line; - reads standard input; lists add up")
        ->type_name("FILE");
    app.add_flag("-0,--null", nulSeparated, "The --files-from list is NUL-separated, as find -print0 writes it");
    app.add_flag("--skip-existing", skipExisting, "Skip a video whose own audio file (as the file records) already exists");
    app.add_flag("--overwrite", overwrite, "Replace this video's own earlier audio file, never another's (default: a new name, clip 2.m4a)");
    app.add_flag("--inspect", options.inspect, "Inspect only: print each video's duration and audio tracks");
    app.add_flag("--json", options.json, "Print one JSON document on standard output");
    app.add_flag("--json-lines", options.jsonLines, "Print one JSON object a line, for each file as it is done");
    app.add_flag("--quiet", options.quiet, "Show no progress");
    app.add_flag("--verbose", options.verbose, "Also print the library's own words for each failure on standard error");
    // Runs after the last option is registered, as it looks names up in app, and before help is
    // served: --help next to an unknown option is a usage error.
    if (const std::optional<std::string> mistake = commandLineMistake(app, argc, argv))
        return usageError(*mistake);
    // The clauses for help and version come first because both exceptions derive from ParseError,
    // and the last clause would otherwise turn them into usage errors.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        // As for results: a help text that didn't reach its reader is a failure.
        return {std::nullopt, writeResult(std::cout, app.help()) ? 0 : 1};
    } catch (const CLI::CallForVersion&) {
        return {std::nullopt, writeResult(std::cout, "tovoextract-cli " TOVO_VERSION "\n") ? 0 : 1};
    } catch (const CLI::ParseError&) {
        return usageError("the command line can’t be read");
    }

    // Stays empty when no extension matches; -f MP3 is found as mp3, since the text is put in
    // lower case first.
    std::optional<AudioKind> kind;
    for (AudioKind k : AudioKind::allCases)
        if (k.ext() == lower(format))
            kind = k;
    if (!kind)
        return usageError("unknown format " + inQuotes(format) + "; use m4a, wav, aiff, flac, mp3 or opus");
    options.settings.kind = *kind;
    if (quality) {
        std::optional<AudioQuality> preset;
        for (AudioQuality q : AudioQuality::allCases)
            if (lower(std::string(q.rawValue())) == lower(*quality))
                preset = q;
        if (!preset)
            return usageError("unknown quality " + inQuotes(*quality)
                              + "; use small, standard, high, original or speech");
        // Comes before --rate and --bits are stored, so that they win over the preset: -q high -r
        // 44100 ends at 44100, not 48000.
        applyPreset(options.settings, *preset);
    }

    // --jobs and --threads are cast to int below, so their range ends where int does.
    constexpr std::int64_t most = std::numeric_limits<int>::max();
    // The order of the rows is the order of the names bound to values further down; a row moved in
    // one place only would give a number to the wrong option. When several are wrong, the
    // uppermost one's message is shown.
    const Number numbers[] = {
        {"--rate", rate, 8000, 192000, "must be between 8000 and 192000 Hz"},
        {"--bits", bits, 16, 24, "must be 16 or 24"},
        {"--track", track, 1, most, "counts from 1", true},
        {"--jobs", jobs, 0, most, "can’t be negative", true},
        {"--threads", threads, 0, most, "can’t be negative", true},
    };
    std::optional<std::int64_t> values[std::size(numbers)];
    for (std::size_t i = 0; i < std::size(numbers); ++i) {
        auto result = number(numbers[i]);
        if (auto* message = std::get_if<std::string>(&result))
            return usageError(*message);
        if (auto* value = std::get_if<std::int64_t>(&result))
            values[i] = *value;
    }
    const auto& [rateValue, bitsValue, trackValue, jobsValue, threadsValue] = values;
    // The range in the table lets 17 to 23 through; this narrows it to its two ends.
    if (bitsValue && *bitsValue != 16 && *bitsValue != 24)
        return usageError("--bits must be 16 or 24");
    if (rateValue)
        options.settings.rate = *rateValue;
    if (bitsValue)
        options.settings.bits = *bitsValue;
    options.track = trackValue.value_or(1) - 1;
    if (std::optional<std::string> message = readLoudness(loudness, truePeak, options.settings))
        return usageError(*message);
    // 0 is settled into a number of cores here, while no --jobs keeps the default of one.
    if (jobsValue)
        options.jobs = *jobsValue == 0 ? platform::availableCores() : static_cast<int>(*jobsValue);
    options.threads = static_cast<int>(threadsValue.value_or(0));

    if (options.json && options.jsonLines)
        return usageError("--json and --json-lines can’t be used together");
    if (skipExisting && overwrite)
        return usageError("--skip-existing and --overwrite can’t be used together");
    options.naming = skipExisting ? NamingPolicy::skipExisting
                   : overwrite    ? NamingPolicy::overwrite
                                  : NamingPolicy::nextFreeName;
    if (nulSeparated && filesFrom.empty())
        return usageError("--null goes with --files-from");
    // A lone - passed commandLineMistake as an operand and is stopped here; ./- still names a file
    // called that.
    for (const std::string& file : options.files)
        if (file == "-")
            return usageError("a video can’t be read from standard input; use --files-from - for a list of names");
    if (filesFrom.empty() && options.files.empty()) {
        return usageError("no FILE given; name the videos, or list them with --files-from");
    }

    if (output) {
        std::error_code error;
        // With an error code, status reports a path it can't find through its result instead of
        // throwing. It follows links, so a link to a folder will do.
        const auto status = std::filesystem::status(*output, error);
        if (!std::filesystem::exists(status))
            return usageError("the output folder " + inQuotes(*output) + " doesn’t exist");
        if (!std::filesystem::is_directory(status))
            return usageError(inQuotes(*output) + " is a file, not a folder; --output takes a folder");
        // Made absolute while parsing, and . and .. are resolved in the text alone, without
        // following links: /a/b/../c becomes /a/c.
        options.output = std::filesystem::absolute(*output).lexically_normal();
    }
    if (relativeTo) {
        if (!output)
            return usageError("--relative-to goes with --output");
        std::error_code error;
        if (relativeTo->empty() || !std::filesystem::is_directory(*relativeTo, error))
            return usageError(inQuotes(*relativeTo) + " isn’t a folder; --relative-to takes the folder the videos are in");
        // absolutePath in the run gives each video's path the same form, so that a path under ROOT
        // starts with the same parts.
        options.relativeTo = std::filesystem::absolute(*relativeTo).lexically_normal();
    }

    // A value that changes nothing is worth a word: the user meant something by it.
    if (!options.inspect) {
        const OutputFormat& row = outputFormat(options.settings.kind);
        const bool original = options.settings.quality == AudioQuality::original;
        const auto warn = [](const std::string& text) { std::cerr << "tovoextract-cli: warning: " << text << "\n"; };
        const std::string kindName(options.settings.kind.rawValue());
        const std::string fixedRate = std::to_string(row.fixedRate) + " Hz";
        // Tests the typed texts, not options.settings, which hold a rate and depth without these
        // options too. The case of a lossy format with original comes first, as the next test
        // would take it as well: -f mp3 -q original -r 48000 gets the longer text.
        if (rate && !row.lossless() && original)
            warn("--rate is ignored; with --quality original, " + kindName + " keeps the rate of "
                 + (options.settings.kind == AudioKind::m4a ? std::string("AAC and ALAC") : kindName)
                 + " audio, and other audio is encoded at " + fixedRate);
        else if (rate && !row.lossless())
            warn("--rate is ignored; it applies to WAV, AIFF and FLAC only (" + kindName + " is encoded at "
                 + fixedRate + ")");
        else if (rate && original)
            warn("--rate is ignored; --quality original keeps each video's own rate");
        if (bits && !row.lossless())
            warn("--bits is ignored; it applies to WAV, AIFF and FLAC only");
        else if (bits && original)
            warn("--bits is ignored; --quality original keeps each video's own depth");
        if (truePeak && !options.settings.loudness)
            warn("--true-peak is ignored; it applies with --loudness only");
        if (options.settings.loudness && original && !row.lossless())
            warn("--quality original can’t copy audio whose level changes; --loudness encodes it as High");
    }
    // filesFrom and nulSeparated refer into options and mustn't be used after the move.
    return {std::move(options), 0};
}

// Shared with runExtract, which reports an unreadable list the same way, so both end with the exit
// code that the help text gives for a usage error.
int usageFailure(const std::string& message)
{
    std::cerr << "tovoextract-cli: " << message << " (see --help)\n";
    return 2;
}
