/*
 * Runs the command-line tool on small generated movies and checks what reaches its two output
 * streams: which results, in what order, how soon and with which bytes. Where only the finished
 * output matters, runCli hands back the exit code and both streams together. Where timing matters,
 * a CliProcess is started, watched through firstLine or the output folder, signalled if need be,
 * and ended with finish. Tables drive the list and terminal tests, one run a row, and each test
 * writes into a TempFolder of its own.
 */
#include "CliFiles.h"
#include "CliRun.h"

#include "../engine/TempFolder.h"
#include "MovieFixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <fstream>
#include <thread>

using fixture::Codec;

namespace {

// How the videos' names reach the tool.
struct ListCase {
    // Becomes the end of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* name;
    // Picks the separator, adds -0 to the arguments and adds a name that holds a line break.
    bool nulSeparated;
    bool onStandardInput;
};

// GoogleTest finds this by argument type and shows the row's name in its messages instead of the
// struct's raw bytes.
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class FileList : public testing::TestWithParam<ListCase> {};

} // namespace

// A list may hold any name, and its videos come after those named as
// arguments; every result still names the video byte for byte.
TEST_P(FileList, GivesEveryVideoInItsOrder)
{
    // A hex escape takes every hex digit after it, so in the names below the character after \xff
    // must not be one; here it is a dot.
    const ListCase& c = GetParam();
    TempFolder folder;
    const auto out = folder / "out";
    std::filesystem::create_directory(out);
    std::vector<std::string> listed{"space name.mov", "bad\xff.mov", "last.mov"};
    // Only a NUL-separated list can carry a line break inside a name. It goes in second, so the
    // list then reads space name, new line, bad, last.
    if (c.nulSeparated)
        listed.insert(listed.begin() + 1, "new\nline.mov");
    // The video named as an argument comes first and the listed ones are appended, so an index
    // here is also the index of the expected result.
    std::vector<std::filesystem::path> inputs{folder / "first.mov"};
    std::string list;
    for (const std::string& name : listed) {
        inputs.push_back(folder / name);
        // Appending a char keeps the NUL as part of the string; appending "\0" as a literal would
        // add nothing.
        list += (folder / name).string() + (c.nulSeparated ? '\0' : '\n');
    }
    // Each video gets a tone of its own: 300, 500, 700 and so on, up to 1100 for five videos. They
    // lie 200 apart and the check below allows 5, so audio saved under another video's name is
    // noticed.
    for (std::size_t i = 0; i < inputs.size(); ++i)
        fixture::writeMovie(inputs[i], {true, 0.5, {{Codec::aac, 1, 44100, "", {300.0 + 200 * static_cast<double>(i)}}}});
    std::ofstream(folder / "list", std::ios::binary) << list;

    std::vector<std::string> args{"--json-lines", "-o", out.string(), inputs[0].string()};
    if (c.nulSeparated)
        args.push_back("-0");
    args.insert(args.end(), {"--files-from", c.onStandardInput ? "-" : (folder / "list").string()});
    // With nullopt the tool gets no list on standard input and has to read the file.
    CliRun run = runCli(args, {.input = c.onStandardInput ? std::optional(list) : std::nullopt});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");

    // JSON text must be UTF-8; the name's own bytes are beside it.
    const std::vector<std::string> lines = linesOf(run.out);
    ASSERT_EQ(lines.size(), inputs.size()) << run.out;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(inputs[i]);
        const auto result = nlohmann::json::parse(lines[i]);
        EXPECT_EQ(result["status"], "saved");
        // The byte 0xff can't occur in UTF-8, so this one name needs the Base64 fields; for the
        // others, path_bytes must be absent.
        const bool utf8 = inputs[i].filename() != "bad\xff.mov";
        const std::string path = utf8 ? result["path"].get<std::string>() : fromBase64(result["path_bytes"]);
        const std::string output = utf8 ? result["output"].get<std::string>() : fromBase64(result["output_bytes"]);
        EXPECT_EQ(path, inputs[i].string());
        EXPECT_EQ(result.contains("path_bytes"), !utf8);
        if (!utf8) {
            // EF BF BD is U+FFFD, the replacement character, which takes the place of the one bad
            // byte.
            EXPECT_EQ(result["path"], (folder / "bad\xEF\xBF\xBD.mov").string());
        }
        // Only the last extension is replaced: "space name.mov" gives "space name.m4a".
        EXPECT_EQ(output, (out / inputs[i].stem()).string() + ".m4a");
        EXPECT_NEAR(toneOf(output), 300.0 + 200 * static_cast<double>(i), 5);
    }
}

INSTANTIATE_TEST_SUITE_P(Lists, FileList,
                         testing::Values(ListCase{"NulSeparatedOnStandardInput", true, true},
                                         ListCase{"OneALineInAFile", false, false},
                                         ListCase{"OneALineOnStandardInput", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A lone 0xE9 is not UTF-8. Text output must pass it through untouched, both in a saved path on
// standard output and in an error on standard error.
TEST(Streams, TextResultsAndMessagesKeepTheNamesOwnBytes)
{
    TempFolder folder;
    const std::string name = "caf\xe9 clip.mov";
    fixture::writeMovie(folder / name, {true, 0.5, {{Codec::aac, 1, 44100}}});
    // The file exists but can't be parsed, so the message is the one for damaged files, not for
    // missing ones.
    std::ofstream(folder / "bad\xe9.mov") << "not a movie";
    CliRun run = runCli({(folder / name).string(), (folder / "bad\xe9.mov").string()});
    // One failed file is enough for exit code 1, though the other was saved and its path printed.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, (folder / "caf\xe9 clip.m4a").string() + "\n");
    EXPECT_EQ(run.err, "tovoextract-cli: " + (folder / "bad\xe9.mov").string()
                           + ": The file is damaged or isn’t a movie that can be read.\n");
}

// A result is printed as soon as its file and those before it are done: the
// first while the second is still being written, and with two at once, a
// file done early only after the one before it.
TEST(Streams, EachResultComesAsSoonAsTheFilesBeforeItAreDone)
{
    TempFolder folder;
    const auto out = folder / "out";
    std::filesystem::create_directory(out);
    fixture::writeMovie(folder / "a.mov", {true, 0.5, {{Codec::aac, 1, 44100}}});
    fixture::writeMovie(folder / "long.mov", {true, 90.0, {{Codec::pcm_s16le, 6, 48000}}});
    // Encoding AAC on one thread makes the long one take seconds.
    const std::vector<std::string> options{"--json-lines", "--threads", "1", "-o", out.string()};
    const auto a = (folder / "a.mov").string(), slow = (folder / "long.mov").string();
    {
        SCOPED_TRACE("one after another");
        std::vector<std::string> args = options;
        args.insert(args.end(), {a, slow});
        CliProcess process(args);
        const std::optional<std::string> line = process.firstLine(std::chrono::seconds(30));
        ASSERT_TRUE(line);
        EXPECT_EQ(nlohmann::json::parse(*line)["output"], (out / "a.m4a").string());
        // An output gets its name only when complete, so a missing long.m4a shows that the second
        // file was still in progress when the first line arrived.
        EXPECT_FALSE(std::filesystem::exists(out / "long.m4a")) << "the line came only once the batch was done";
        // Stops the slow encoding instead of waiting for it; 130 is 128 + SIGINT (2).
        process.signal(SIGINT);
        EXPECT_EQ(process.finish(std::chrono::seconds(20)).exitCode, 130);
    }
    {
        SCOPED_TRACE("two at once");
        // Removes the a.m4a of the first block, which would otherwise end the wait below before
        // this run had saved anything.
        std::filesystem::remove_all(out);
        std::filesystem::create_directory(out);
        std::vector<std::string> args = options;
        // The slow video is named first, so the result of the quick one has to be held back.
        args.insert(args.end(), {"-j", "2", slow, a});
        CliProcess process(args);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The file itself is polled because no line is expected at this point.
        while (!std::filesystem::exists(out / "a.m4a") && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(std::filesystem::exists(out / "a.m4a"));
        // An empty answer after 300 ms is the expected outcome: a.m4a is done, but its result
        // still waits for the long one.
        EXPECT_FALSE(process.firstLine(std::chrono::milliseconds(300))) << "a result came before the one before it";
        process.signal(SIGINT);
        CliRun run = process.finish(std::chrono::seconds(20));
        EXPECT_EQ(run.exitCode, 130);
        // The interrupt settles the long video, which releases both lines in the order of the
        // arguments.
        const std::vector<std::string> lines = linesOf(run.out);
        ASSERT_EQ(lines.size(), 2u) << run.out;
        EXPECT_EQ(nlohmann::json::parse(lines[0])["status"], "interrupted");
        EXPECT_EQ(nlohmann::json::parse(lines[1])["status"], "saved");
    }
}

// A list is read as its writer gives it: the first video is extracted and
// reported while the list is still open, and the run ends with the list.
TEST(Streams, AListStillBeingWrittenStartsWithItsFirstName)
{
    TempFolder folder;
    fixture::writeMovie(folder / "a.mov", {true, 0.5, {{Codec::aac, 1, 44100}}});
    for (const char* jobs : {"1", "2"}) {
        SCOPED_TRACE(std::string("--jobs ") + jobs);
        // Each job count writes to its own folder, out1 or out2, so the second run doesn't meet
        // the a.m4a of the first.
        const auto out = folder / (std::string("out") + jobs);
        std::filesystem::create_directory(out);
        // The open input means the tool sees one whole name but no end of the list until finish
        // closes it.
        CliProcess process({"--json-lines", "-j", jobs, "-o", out.string(), "--files-from", "-"},
                           {.input = (folder / "a.mov").string() + "\n", .inputStaysOpen = true});
        const std::optional<std::string> line = process.firstLine(std::chrono::seconds(30));
        ASSERT_TRUE(line) << "no result while the list was open";
        EXPECT_EQ(nlohmann::json::parse(*line)["output"], (out / "a.m4a").string());
        CliRun run = process.finish(std::chrono::seconds(20));
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // The line firstLine returned is in run.out as well, so a count of one means nothing was
        // reported twice.
        EXPECT_EQ(linesOf(run.out).size(), 1u) << run.out;
    }
}

// Results nobody received are a failure, however well the extraction went.
TEST(Streams, AStandardOutputThatCantBeWrittenFailsTheRun)
{
    TempFolder folder;
    fixture::writeMovie(folder / "clip.mov", {true, 0.5, {{Codec::aac, 1, 44100}}});
    for (const char* form : {"--quiet", "--json", "--json-lines"}) {
        SCOPED_TRACE(form);
        // Clears the output of the previous form, so the existence check below speaks for this
        // run. In the first round there is nothing to remove, which is no error.
        std::filesystem::remove(folder / "clip.m4a");
        // Linux fails every write to /dev/full with ENOSPC, the source of "No space left on
        // device". The extraction itself must still leave its file.
        CliRun run = runCli({form, (folder / "clip.mov").string()}, {.outputFile = "/dev/full"});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, "tovoextract-cli: can’t write to standard output: No space left on device\n");
        EXPECT_TRUE(std::filesystem::exists(folder / "clip.m4a"));
    }
    CliRun run = runCli({"--inspect", (folder / "clip.mov").string()}, {.outputFile = "/dev/full"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "tovoextract-cli: can’t write to standard output: No space left on device\n");
}

namespace {

// Where standard error is a terminal of some width, or one that can't redraw.
struct TerminalCase {
    const char* name;
    // 0 stands for a terminal without a known width, where COLUMNS from the environment decides.
    int columns;
    std::vector<std::string> env;
    // The widest a drawn line may be; 0: nothing may be drawn.
    int widest;
};

void PrintTo(const TerminalCase& c, std::ostream* os) { *os << c.name; }

class ProgressOnATerminal : public testing::TestWithParam<TerminalCase> {};

// Counts the bytes that don't continue a UTF-8 sequence. An ellipsis is E2 80 A6: E2 counts, while
// 80 and A6 have the top bits 10 and don't, which makes one column.
int columnsOf(const std::string& text)
{
    // Everything the line holds here is one column a character.
    return static_cast<int>(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

} // namespace

TEST_P(ProgressOnATerminal, NeverWrapsAndDrawsOnlyWhereItCan)
{
    const TerminalCase& c = GetParam();
    TempFolder folder;
    fixture::writeMovie(folder / "a long name for a clip.mov", {true, 6.0, {{Codec::pcm_s16le, 2, 48000}}});
    std::vector<std::string> env = c.env;
    CliRun run = runCli({"-f", "wav", "-r", "44100", "--threads", "1", (folder / "a long name for a clip.mov").string()},
                        {.env = env, .terminalColumns = c.columns});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Progress goes to standard error only; standard output holds just the saved path.
    EXPECT_EQ(run.out, (folder / "a long name for a clip.wav").string() + "\n");
    if (c.widest == 0) {
        EXPECT_EQ(run.err, "");
        return;
    }
    // Carriage return, then the sequence that erases to the end of the line: each drawing starts
    // with this.
    const std::string redraw = "\r\033[K";
    ASSERT_NE(run.err.find(redraw), std::string::npos) << "nothing drawn";
    int widest = 0;
    // Each round takes the text between one redraw and the next, or the end of the output for the
    // last one, so whatever follows the final redraw is checked too.
    for (std::size_t at = 0; (at = run.err.find(redraw, at)) != std::string::npos;) {
        at += redraw.size();
        const std::size_t next = run.err.find(redraw, at);
        const std::string line = run.err.substr(at, next == std::string::npos ? std::string::npos : next - at);
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
        widest = std::max(widest, columnsOf(line));
    }
    // An exact match: a line that wraps fails, and so does one that leaves usable room empty.
    EXPECT_EQ(widest, c.widest);
}

// One column is kept free: 40 gives 39 and 30 gives 29. In the first row COLUMNS says 120, and the
// terminal's real width must win.
INSTANTIATE_TEST_SUITE_P(Terminals, ProgressOnATerminal,
                         testing::Values(TerminalCase{"FortyColumns", 40, {"TERM=xterm", "COLUMNS=120"}, 39},
                                         TerminalCase{"ColumnsFromTheEnvironment", 0, {"TERM=xterm", "COLUMNS=30"}, 29},
                                         TerminalCase{"Dumb", 80, {"TERM=dumb"}, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A name's control characters can't move a terminal's cursor or hide the name:
// there they are escaped; where a script reads, the name keeps its own bytes.
TEST(StreamsCli, ControlCharactersInNamesAreEscapedOnATerminalOnly)
{
    TempFolder folder;
    // Printed raw, the carriage return and the erase-line sequence would wipe out what stands
    // before them on the line.
    const std::string name = (folder / "gone\r\x1b[2Kclip.mov").string();
    const std::string escaped = (folder / "gone\\r\\x1b[2Kclip.mov").string();
    const std::string sentence = ": The file can’t be found. It may have been moved or deleted.\n";
    // A dumb terminal draws no progress, so standard error holds the message alone and can be
    // compared whole.
    CliRun onTerminal = runCli({name}, {.env = {"TERM=dumb"}, .terminalColumns = 80});
    EXPECT_EQ(onTerminal.exitCode, 1);
    EXPECT_EQ(onTerminal.err, "tovoextract-cli: " + escaped + sentence);
    CliRun onPipe = runCli({name});
    EXPECT_EQ(onPipe.exitCode, 1);
    EXPECT_EQ(onPipe.err, "tovoextract-cli: " + name + sentence);
}
