/*
 * Runs the command-line tool on a table of argument vectors and checks what a caller sees: exit
 * code, standard error, standard output and the files left behind. For each row the parameterized
 * test builds two short videos and four lists in fresh temporary folders, swaps the row's
 * placeholders for real paths and runs the tool through runCli. Row and result are then compared
 * field by field, so a new case is usually just a new row. Two plain tests follow for what a row
 * can't express, as they need a CliSetup: standard output that refuses writes, and a low limit on
 * open files.
 */
#include "CliFiles.h"
#include "CliRun.h"

#include "../engine/TempFolder.h"
#include "MovieFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

using fixture::Codec;

namespace {

// An argument vector and what the tool must make of it. In args, {clip} and
// {other} are two videos, {out} an empty folder of the row's own and {missing}
// a name nothing has; {crlf-list} names both videos in Windows lines,
// {nul-list} NUL-separated, {clip-list} and {other-list} one each.
struct ArgumentCase {
    // Also the test's name once other characters become underscores, so two rows must still differ
    // after that.
    const char* name;
    // A placeholder is replaced only where it is the whole argument: {out} after -o becomes a
    // path, while --output={out} would reach the tool as written.
    std::vector<std::string> args;
    // A 2 brings two more checks with it: one line on standard error and nothing on standard
    // output.
    int exitCode;
    // Searched for in standard error; "^$" for nothing at all.
    const char* err;
    // What {out} holds afterwards.
    std::vector<std::string> outputs = {};
    // Each found on standard output.
    std::vector<std::string> out = {};
    // When set, the sample rate of the one output.
    int rate = 0;
};

// Both videos are 48000 Hz, and the expected rates are chosen against that. "rate with M4A" ends
// at 44100, so neither the 48000 asked for nor the video's own rate got through; WAV with
// --quality original ends at 48000 although -r says 22050. Limits are tried one step outside, as
// with 7999 and 192001. The two large job counts differ in kind: 99999999999 overflows 32 bits but
// fits 64, 99999999999999999999 fits neither. Messages are regular expressions, so literal
// parentheses are escaped, and one without ^ may match in the middle of the text.
const ArgumentCase argumentCases[] = {
    {"unknown format", {"-f", "ogg", "{clip}"}, 2,
     "unknown format “ogg”; use m4a, wav, aiff, flac, mp3 or opus \\(see --help\\)"},
    {"rate with a lossy format", {"-f", "opus", "-r", "44100", "-o", "{out}", "{clip}"}, 0,
     "^tovoextract-cli: warning: --rate is ignored; it applies to WAV, AIFF and FLAC only \\(Opus is encoded at 48000 Hz\\)\n$",
     {"clip.opus"}, {}, 48000},
    {"unknown quality", {"-q", "ultra", "{clip}"}, 2, "unknown quality “ultra”"},
    {"rate too low", {"-r", "7999", "{clip}"}, 2, "--rate must be between 8000 and 192000 Hz"},
    {"rate too high", {"-r", "192001", "{clip}"}, 2, "--rate must be between 8000 and 192000 Hz"},
    {"rate not a number", {"-r", "fast", "{clip}"}, 2, "--rate takes a whole number, not “fast”"},
    {"bits neither 16 nor 24", {"-b", "20", "{clip}"}, 2, "--bits must be 16 or 24"},
    {"track 0", {"-t", "0", "{clip}"}, 2, "--track counts from 1"},
    {"track too large", {"-t", "99999999999", "{clip}"}, 2, "--track 99999999999 is too large"},
    {"jobs too large", {"-j", "99999999999", "{clip}"}, 2, "--jobs 99999999999 is too large"},
    {"jobs past any number", {"-j", "99999999999999999999", "{clip}"}, 2, "--jobs 99999999999999999999 is too large"},
    {"track not a number", {"-t", "two", "{clip}"}, 2, "--track takes a whole number, not “two”"},
    {"negative jobs", {"-j", "-1", "{clip}"}, 2, "--jobs can’t be negative"},
    {"negative threads", {"--threads", "-2", "{clip}"}, 2, "--threads can’t be negative"},
    {"output folder missing", {"-o", "{missing}", "{clip}"}, 2, "the output folder “.*missing” doesn’t exist"},
    {"output folder is a file", {"-o", "{clip}", "{clip}"}, 2, "“.*clip.mov” is a file, not a folder"},
    {"an option without its value", {"{clip}", "-o"}, 2, "^tovoextract-cli: --output needs a value \\(see --help\\)\n$"},
    // Not the next argument taken for the folder, nor the current folder.
    {"an empty value after =", {"--output=", "{clip}"}, 2, "^tovoextract-cli: --output needs a value"},
    {"an empty value", {"-o", "", "{clip}"}, 2, "^tovoextract-cli: --output needs a value"},
    {"an empty list name", {"--files-from=", "{clip}"}, 2, "^tovoextract-cli: --files-from needs a value"},
    {"a value for a flag", {"--json=banana", "{clip}"}, 2, "^tovoextract-cli: --json takes no value \\(see --help\\)\n$"},
    {"unknown option", {"--bogus", "{clip}"}, 2, "^tovoextract-cli: unknown option “--bogus” \\(see --help\\)\n$"},
    {"no files", {}, 2, "no FILE given"},
    {"a video on standard input", {"-"}, 2, "a video can’t be read from standard input; use --files-from -"},
    {"both JSON forms", {"--json", "--json-lines", "{clip}"}, 2, "--json and --json-lines can’t be used together"},
    {"both re-run policies", {"--skip-existing", "--overwrite", "{clip}"}, 2, "can’t be used together"},
    {"NUL-separated without a list", {"-0", "{clip}"}, 2, "--null goes with --files-from"},
    {"loudness out of range", {"--loudness", "-4", "{clip}"}, 2, "--loudness must be between -70 and -5 LUFS"},
    {"loudness not a target", {"--loudness", "loud", "{clip}"}, 2,
     "--loudness takes LUFS \\(such as -16\\), podcast, streaming, broadcast or off, not “loud”"},
    {"true peak above full scale", {"--loudness", "podcast", "--true-peak", "0.5", "{clip}"}, 2,
     "--true-peak must be between -20 and 0 dBTP"},
    {"a list that isn't there", {"--files-from", "{missing}"}, 2, "can’t read the list “.*missing”: No such file"},
    {"a NUL-separated list without -0", {"--files-from", "{nul-list}"}, 2,
     "^tovoextract-cli: the list “.*nul-list” holds NUL bytes, as find -print0 writes it; add -0 to read it"},
    {"a list with Windows line ends", {"-o", "{out}", "--files-from", "{crlf-list}"}, 0, "^$",
     {"clip.m4a", "other.m4a"}},
    {"two lists add up", {"-o", "{out}", "--files-from", "{clip-list}", "--files-from", "{other-list}"}, 0, "^$",
     {"clip.m4a", "other.m4a"}},

    {"the last value wins", {"-f", "aiff", "-f", "wav", "-r", "44100", "-r", "22050", "-o", "{out}", "{clip}"}, 0,
     "^$", {"clip.wav"}, {}, 22050},
    {"a flag given twice", {"--quiet", "--quiet", "-o", "{out}", "{clip}"}, 0, "^$", {"clip.m4a"}},
    {"jobs 0 is every core", {"-j", "0", "-o", "{out}", "{clip}", "{other}"}, 0, "^$", {"clip.m4a", "other.m4a"}},
    {"rate with M4A", {"-r", "48000", "-o", "{out}", "{clip}"}, 0,
     "^tovoextract-cli: warning: --rate is ignored; it applies to WAV, AIFF and FLAC only \\(M4A is encoded at 44100 Hz\\)\n$",
     {"clip.m4a"}, {}, 44100},
    {"bits with M4A", {"-b", "24", "-o", "{out}", "{clip}"}, 0,
     "^tovoextract-cli: warning: --bits is ignored; it applies to WAV, AIFF and FLAC only\n$", {"clip.m4a"}},
    {"rate and bits with original", {"-f", "wav", "-q", "original", "-r", "22050", "-b", "24", "-o", "{out}", "{clip}"},
     0, "^tovoextract-cli: warning: --rate is ignored; --quality original keeps each video's own rate\n"
        "tovoextract-cli: warning: --bits is ignored; --quality original keeps each video's own depth\n$",
     {"clip.wav"}, {}, 48000},
    {"rate with M4A and original", {"-q", "original", "-r", "48000", "-o", "{out}", "{clip}"}, 0,
     "^tovoextract-cli: warning: --rate is ignored; with --quality original, M4A keeps the rate of AAC and ALAC "
     "audio, and other audio is encoded at 44100 Hz\n$",
     {"clip.m4a"}, {}, 48000},
    {"a warning follows the last format", {"-f", "m4a", "-r", "22050", "-f", "wav", "-o", "{out}", "{clip}"}, 0, "^$",
     {"clip.wav"}, {}, 22050},
    {"a negative target after its option", {"-f", "wav", "--loudness", "-18.5", "-o", "{out}", "{clip}"}, 0, "^$",
     {"clip.wav"}},
    {"loudness off", {"--loudness", "off", "-o", "{out}", "{clip}"}, 0, "^$", {"clip.m4a"}},
    {"true peak without loudness", {"--true-peak", "-2", "-o", "{out}", "{clip}"}, 0,
     "^tovoextract-cli: warning: --true-peak is ignored; it applies with --loudness only\n$", {"clip.m4a"}},
    {"loudness with original", {"-q", "original", "--loudness", "streaming", "-o", "{out}", "{clip}"}, 0,
     "^tovoextract-cli: warning: --quality original can’t copy audio whose level changes; --loudness encodes it as "
     "High\n$",
     {"clip.m4a"}},
    {"help", {"--help"}, 0, "^$", {}, {"-f,--format FORMAT", "-r,--rate HZ", "default 44100", "-o,--output DIR",
     "-j,--jobs N", "--files-from FILE", "Examples:\n  tovoextract-cli ", "Exit codes: 0", "130", "143"}},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ArgumentCase; without it a failing row is shown as raw bytes instead of its name.
void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.name; }

// Holds no state, since each row builds its own folders. The rows run as suite Table/Arguments,
// apart from the plain Arguments tests below.
class Arguments : public testing::TestWithParam<ArgumentCase> {};

} // namespace

TEST_P(Arguments, GiveTheirExitCodeAndMessage)
{
    const ArgumentCase& c = GetParam();
    TempFolder folder;
    fixture::writeMovie(folder / "clip.mov", {true, 0.5, {{Codec::aac, 1, 48000}}});
    fixture::writeMovie(folder / "other.mov", {true, 0.5, {{Codec::aac, 1, 48000}}});
    std::filesystem::create_directory(folder / "out");
    // Kept apart from the videos because the check of folder's names below would count the lists
    // as files the tool left there.
    TempFolder lists;
    const std::string clip = (folder / "clip.mov").string(), other = (folder / "other.mov").string();
    std::ofstream(lists / "crlf-list", std::ios::binary) << clip << "\r\n" << other << "\r\n";
    // The NUL goes out as a char; inside a string literal it would end the text there, and the
    // list would have no separator.
    std::ofstream(lists / "nul-list", std::ios::binary) << clip << '\0' << other << '\0';
    std::ofstream(lists / "clip-list", std::ios::binary) << clip << "\n";
    std::ofstream(lists / "other-list", std::ios::binary) << other << "\n";
    std::vector<std::string> args;
    // A copy, since it is overwritten with the path while the shared row keeps its placeholder.
    for (std::string arg : c.args) {
        for (const auto& [from, to] : {std::pair<std::string, std::filesystem::path>{"{clip}", folder / "clip.mov"},
                                       {"{other}", folder / "other.mov"},
                                       {"{out}", folder / "out"},
                                       {"{missing}", folder / "missing"},
                                       {"{crlf-list}", lists / "crlf-list"},
                                       {"{nul-list}", lists / "nul-list"},
                                       {"{clip-list}", lists / "clip-list"},
                                       {"{other-list}", lists / "other-list"}})
            if (arg == from)
                arg = to.string();
        args.push_back(arg);
    }

    CliRun run = runCli(args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_TRUE(std::regex_search(run.err, std::regex(c.err))) << run.err;
    // Usage errors leave standard output empty even when JSON was asked for, as in the row with
    // both JSON forms.
    if (c.exitCode == 2) {
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.out, "");
    }
    for (const std::string& needle : c.out)
        EXPECT_NE(run.out.find(needle), std::string::npos) << needle << " not in\n" << run.out;
    // names() sorts and includes hidden files, so a row must list its outputs in order, and a
    // leftover partial file fails it. A row without outputs requires the folder to stay empty.
    EXPECT_EQ(names(folder / "out"), c.outputs);
    // Nothing may appear beside the videos either: the row with {missing} as its output folder
    // fails if the tool creates it.
    EXPECT_EQ(names(folder.path()), (std::vector<std::string>{"clip.mov", "other.mov", "out"}));
    // Rate 0 means the row doesn't check it. The size test keeps front() off an empty list, as a
    // failed EXPECT above doesn't stop the test.
    if (c.rate != 0 && c.outputs.size() == 1) {
        EXPECT_EQ(fixture::decodeAudioFile(folder / "out" / c.outputs.front()).sampleRate, c.rate);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Arguments, testing::ValuesIn(argumentCases), [](const auto& info) {
    std::string name = info.param.name;
    // GoogleTest takes only letters, digits and underscores here: "track 0" becomes track_0. The
    // cast matters because isalnum is undefined for a negative char.
    std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
    return name;
});

// Help and version are results too: when standard output can't take them, the exit code says so.
TEST(Arguments, HelpAndVersionThatCantBeWrittenFail)
{
    // Writes to /dev/full fail with ENOSPC, as on a full disk. Standard error is still a pipe, so
    // the message gets through, and the code is 1, not the 2 of a usage error.
    for (const char* option : {"--help", "--version"}) {
        CliRun run = runCli({option}, CliSetup{.outputFile = "/dev/full"});
        EXPECT_EQ(run.exitCode, 1) << option;
        EXPECT_NE(run.err.find("can’t write to standard output"), std::string::npos) << run.err;
    }
}

// More files at once than the limit of open files allows: as many as fit, said
// once, and every file saved rather than failed for want of a descriptor.
TEST(Arguments, JobsBeyondTheOpenFilesLimitAreClamped)
{
    TempFolder folder;
    std::filesystem::create_directory(folder / "out");
    std::vector<std::string> args{"-j", "50", "--threads", "2", "--quiet", "-o", (folder / "out").string()};
    // Ten videos are more than the 6 that fit at once, so the run has to go on past its first
    // batch.
    for (int i = 0; i < 10; ++i) {
        const auto video = folder / ("clip" + std::to_string(i) + ".mov");
        fixture::writeMovie(video, {true, 0.5, {{Codec::aac, 1, 48000}}});
        args.push_back(video.string());
    }
    // 64 descriptors: 32 kept for the streams and libraries, 5 a file with two threads.
    CliRun run = runCli(args, CliSetup{.openFileLimit = 64});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Compared whole, so the warning must come despite --quiet and with nothing after it. The 6 is
    // (64 - 32) / 5, rounded down; another --threads value above would change it.
    EXPECT_EQ(run.err, "tovoextract-cli: warning: --jobs 50 needs more open files than this system allows (64); "
                       "converting 6 files at once\n");
    EXPECT_EQ(names(folder / "out").size(), 10u);
}
