/*
 * Shared checks and measurements for the hardening tests. The timed helpers run the engine on a
 * second thread and end the test program on a hang, while measureInChild forks, runs the work
 * there and gets its figures back through a pipe. The expect functions judge an extraction's
 * result, its size and the folders around it by recording GoogleTest failures, so a test carries
 * on after one. Workspace changes TMPDIR for the whole process, so build it before the work that
 * should see it.
 */
#include "Hardening.h"

#include "OutputFormat.h"

#include "AudioAnalysis.h"
#include "ExtractEngine.h"

extern "C" {
#include <libavutil/error.h>
}

#include <cctype>
#include <cstdio>
#include <set>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace hardening {

namespace {

// av_strerror writes a generic text even for a code it doesn't know, but then returns a negative
// value; such codes give an empty string here.
std::string errorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    return av_strerror(code, text, sizeof text) == 0 ? std::string(text) : std::string();
}

// FFmpeg's texts for its own codes and for every errno it passes through.
const std::set<std::string>& libraryErrorTexts()
{
    // Built on the first call and kept, since every message check searches the whole set.
    static const std::set<std::string> texts = [] {
        std::set<std::string> all;
        const int own[] = {AVERROR_BSF_NOT_FOUND, AVERROR_BUG, AVERROR_BUFFER_TOO_SMALL, AVERROR_DECODER_NOT_FOUND,
                           AVERROR_DEMUXER_NOT_FOUND, AVERROR_ENCODER_NOT_FOUND, AVERROR_EOF, AVERROR_EXIT,
                           AVERROR_EXTERNAL, AVERROR_FILTER_NOT_FOUND, AVERROR_INVALIDDATA,
                           AVERROR_MUXER_NOT_FOUND, AVERROR_OPTION_NOT_FOUND, AVERROR_PATCHWELCOME,
                           AVERROR_PROTOCOL_NOT_FOUND, AVERROR_STREAM_NOT_FOUND, AVERROR_BUG2, AVERROR_UNKNOWN,
                           AVERROR_EXPERIMENTAL, AVERROR_INPUT_CHANGED, AVERROR_OUTPUT_CHANGED};
        for (int code : own)
            all.insert(errorText(code));
        // Linux errno values run from 1 to 133, and AVERROR negates them: 2 becomes -2, "No such
        // file or directory".
        for (int code = 1; code < 134; ++code)
            all.insert(errorText(AVERROR(code)));
        // Unknown codes left an empty string in the set. Every text contains the empty string, so
        // keeping it would fail every message.
        all.erase("");
        return all;
    }();
    return texts;
}

} // namespace

testing::AssertionResult isPlainMessage(const std::string& text)
{
    // Has to come first: front() on an empty string is undefined.
    if (text.empty())
        return testing::AssertionFailure() << "an empty message";
    // The cast matters because a byte of a UTF-8 character can be a negative char, which isupper
    // must not be given.
    if (!std::isupper(static_cast<unsigned char>(text.front())))
        return testing::AssertionFailure() << "“" << text << "” doesn’t start with a capital letter";
    if (text.find('\'') != std::string::npos)
        return testing::AssertionFailure() << "“" << text << "” has a typewriter apostrophe";
    // Matches anywhere in the text and is case-sensitive: "Couldn’t read it: End of file" fails on
    // AVERROR_EOF's text.
    for (const std::string& raw : libraryErrorTexts())
        if (text.find(raw) != std::string::npos)
            return testing::AssertionFailure() << "“" << text << "” carries the library text “" << raw << "”";
    return testing::AssertionSuccess();
}

Workspace::Workspace()
    : sources_(scratch_.path() / "sources"), destination_(scratch_.path() / "destination"),
      staging_(scratch_.path() / "staging")
{
    for (const fs::path& folder : {sources_, destination_, staging_})
        fs::create_directory(folder);
    // Copied before setenv, which may invalidate the pointer from getenv. An unset variable leaves
    // previousTmpdir_ empty, which is how the destructor tells it from one set to an empty string.
    if (const char* tmpdir = std::getenv("TMPDIR"))
        previousTmpdir_ = tmpdir;
    ::setenv("TMPDIR", staging_.c_str(), 1);
}

// The body runs before the members are destroyed, so TMPDIR stops pointing into the scratch folder
// first. Workspaces that overlap must end in reverse order, or the wrong value is restored.
Workspace::~Workspace()
{
    if (previousTmpdir_)
        ::setenv("TMPDIR", previousTmpdir_->c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

AudioJob inspectInTime(const fs::path& file)
{
    return runInTime("Inspecting " + file.string(), [file] { return ExtractEngine::inspect(file); });
}

AudioResult extractInTime(const AudioJob& job, AudioKind kind, const fs::path& folder)
{
    AudioSettings settings;
    settings.kind = kind;
    return extractInTime(job, settings, folder);
}

AudioResult extractInTime(const AudioJob& job, const AudioSettings& settings, const fs::path& folder)
{
    return runInTime("Extracting " + job.url().string() + " to " + std::string(settings.kind.rawValue()),
                     [job, settings, folder] {
                         // One job should give one result; an empty batch falls back to a result
                         // made from the file name, as front() needs an element.
                         auto results = ExtractEngine::batch({job}, settings, folder, {});
                         return results.empty() ? AudioResult(job.url().filename().string()) : results.front();
                     });
}

Footprint measureInChild(const std::function<std::optional<std::string>()>& work)
{
    int channel[2];
    if (::pipe(channel) != 0) {
        ADD_FAILURE() << "no pipe to a child process";
        return {};
    }
    const pid_t child = ::fork();
    if (child < 0) {
        ADD_FAILURE() << "no child process";
        return {};
    }
    // The child must leave through _exit: returning would run the rest of the test twice, and a
    // normal exit would flush stdio buffers inherited from the parent. A GoogleTest failure
    // recorded in here never reaches the parent, so work has to report through its return value.
    if (child == 0) {
        ::close(channel[0]);
        long pages = 0;
        long resident = 0;
        if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
                resident = 0;
            std::fclose(statm);
        }
        // statm counts in pages: 2560 resident pages of 4096 bytes are 10240 KiB. If it can't be
        // read the start is 0, and the whole peak counts as growth.
        const long startKib = resident * (::sysconf(_SC_PAGESIZE) / 1024);
        const auto start = std::chrono::steady_clock::now();
        std::optional<std::string> issue;
        try {
            issue = work();
        } catch (const std::exception& error) {
            issue = std::string("an exception: ") + error.what();
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // One line of numbers, then the issue's text to the end.
        const std::string report = std::to_string(seconds) + " " + std::to_string(startKib) + " "
                                 + (issue ? "1 " + *issue : std::string("0"));
        const char* data = report.data();
        std::size_t left = report.size();
        // write may take fewer bytes than it was offered, so the loop goes on from where it
        // stopped.
        while (left > 0) {
            const ssize_t n = ::write(channel[1], data, left);
            if (n <= 0)
                break;
            data += n;
            left -= static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string report;
    char buffer[4096];
    // Reads to the end before waiting, as a child with more to say than the pipe holds would block
    // forever. The end only comes once the parent's own write end is closed.
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<std::size_t>(n));
    ::close(channel[0]);
    int status = 0;
    struct rusage usage {};
    // wait4 gives the usage of this child alone. The child exits with 0 even when work threw, so
    // anything else means it died on the way.
    if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "the child process died (status " << status << ")";
        return {};
    }
    Footprint footprint;
    long startKib = 0;
    int hasIssue = 0;
    int consumed = 0;
    // %n isn't counted in the return value, hence 3. The space before it skips the separator, so
    // in "0.012345 20480 1 Broken" consumed is 17, where the issue begins.
    if (std::sscanf(report.c_str(), "%lf %ld %d %n", &footprint.seconds, &startKib, &hasIssue, &consumed) < 3) {
        ADD_FAILURE() << "the child process reported nothing";
        return {};
    }
    if (hasIssue)
        footprint.issue = report.substr(static_cast<std::size_t>(consumed));
    // Linux gives ru_maxrss in KiB: a peak of 30720 from a start of 20480 is 10 MiB.
    footprint.peakMebibytes = static_cast<double>(usage.ru_maxrss - startKib) / 1024.0;
    return footprint;
}

std::vector<std::string> entries(const fs::path& folder)
{
    std::vector<std::string> names;
    // Lists hidden files too, but doesn't descend into subfolders. The order is unspecified, so
    // callers can compare lists only after the sort.
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::int64_t expectPlainIssueOrDecodableOutput(const AudioResult& result, AudioKind kind, int sourceChannels)
{
    // Two differing bools mean exactly one is set. Having both or neither is recorded here, so the
    // returns below needn't report it again.
    EXPECT_NE(result.output.has_value(), result.issue.has_value()) << "exactly one of an output and an issue";
    if (result.issue) {
        EXPECT_TRUE(isPlainMessage(*result.issue));
        return 0;
    }
    if (!result.output)
        return 0;
    try {
        fixture::DecodedAudio decoded = fixture::decodeAudioFile(*result.output);
        const OutputFormat& row = outputFormat(kind);
        EXPECT_EQ(decoded.sampleRate, row.lossless() ? 44100 : row.fixedRate);
        // A six-channel source must come out as 2 channels in a monoOrStereo kind and as 6 in the
        // others; a mono source stays mono.
        EXPECT_EQ(decoded.channels, row.channels == OutputFormat::Channels::monoOrStereo ? std::min(sourceChannels, 2)
                                                                                         : sourceChannels);
        EXPECT_GT(decoded.frames(), 0) << "an output without samples";
        // In frames at 44100 Hz, the rate the callers count the source in.
        return decoded.frames() * 44100 / decoded.sampleRate;
    } catch (const std::exception& error) {
        ADD_FAILURE() << "the output " << *result.output << " doesn’t decode: " << error.what();
        return 0;
    }
}

void expectInProportion(const AudioResult& result, std::uintmax_t sourceBytes)
{
    if (!result.output)
        return;
    std::error_code error;
    // On an error file_size returns the largest value instead of throwing, so the size check below
    // fails as well.
    const std::uintmax_t size = fs::file_size(*result.output, error);
    EXPECT_FALSE(error) << error.message();
    // A source of 4096 bytes may give 4 MiB plus the fixed 1 MiB, which leaves room for tiny
    // sources.
    EXPECT_LE(size, 1024 * sourceBytes + (1 << 20)) << "an output out of all proportion to its source";
}

void expectNothingLeftBehind(const Workspace& workspace, const std::optional<fs::path>& output)
{
    EXPECT_EQ(entries(workspace.staging()), std::vector<std::string>{}) << "files left in the temporary folder";
    std::vector<std::string> expected;
    // Call this before deleting the output, since its name is expected in the listing. An output
    // in another folder leaves the destination expected to be empty.
    if (output && output->parent_path() == workspace.destination())
        expected.push_back(output->filename().string());
    // Listing a folder that no longer exists would throw, so a missing destination is accepted.
    if (fs::is_directory(workspace.destination())) {
        EXPECT_EQ(entries(workspace.destination()), expected) << "hidden or partial files left behind";
    }
}

} // namespace hardening
