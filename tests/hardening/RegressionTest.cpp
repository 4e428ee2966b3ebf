// Every input the fuzzers ever broke the engine with, kept in regressions/
// and replayed through inspection and every kind of extraction.
#include "Hardening.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace fs = std::filesystem;
using namespace hardening;

namespace {

std::vector<fs::path> regressionInputs()
{
    std::vector<fs::path> inputs;
    for (const auto& entry : fs::directory_iterator(TOVO_REGRESSIONS))
        if (entry.is_regular_file())
            inputs.push_back(entry.path());
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

class Regression : public testing::TestWithParam<fs::path> {};

TEST_P(Regression, EndsInTimeWithAPlainIssueOrAValidOutput)
{
    Workspace workspace;
    // The fuzzers hand every input to the engine under this name.
    const fs::path file = workspace.sources() / "input.mp4";
    fs::copy_file(GetParam(), file);
    const std::uintmax_t size = fs::file_size(file);

    const AudioJob inspected = inspectInTime(file);
    if (inspected.issue) {
        EXPECT_TRUE(isPlainMessage(*inspected.issue));
    }
    // Without inspection's blessing the file still goes through conversion, as
    // one that changed after it was queued would.
    const AudioJob job = inspected.issue ? AudioJob(file) : inspected;
    const int channels = job.tracks.empty() ? 0 : static_cast<int>(job.tracks.front().channels());
    for (AudioKind kind : AudioKind::allCases) {
        SCOPED_TRACE(kind.rawValue());
        const AudioResult result = extractInTime(job, kind, workspace.destination());
        if (channels > 0) {
            expectPlainIssueOrDecodableOutput(result, kind, channels);
        } else if (result.issue) {
            EXPECT_TRUE(isPlainMessage(*result.issue));
        }
        expectInProportion(result, size);
        expectNothingLeftBehind(workspace, result.output);
        if (result.output)
            fs::remove(*result.output);
    }
}

INSTANTIATE_TEST_SUITE_P(Input, Regression, testing::ValuesIn(regressionInputs()), [](const auto& info) {
    std::string name = info.param.stem().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
});
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Regression);

} // namespace
