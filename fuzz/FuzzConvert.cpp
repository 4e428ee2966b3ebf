// Inspection, then extraction into one output kind (TOVO_FUZZ_KIND), of
// arbitrary bytes behind a movie extension, as a user's batch would run it.
#include "ExtractEngine.h"
#include "FuzzScratch.h"

#include <system_error>

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzScratch& scratch = FuzzScratch::get();
    const auto& input = scratch.writeInput(data, size);
    AudioJob job = ExtractEngine::inspect(input);
    if (job.issue)
        return 0;

    AudioSettings settings;
    settings.kind = TOVO_FUZZ_KIND;
    // Half the inputs take Original, which copies AAC as it is and keeps a
    // PCM source's own rate: other paths through the same hostile bytes.
    if (size % 2 == 1)
        settings.quality = AudioQuality::original;
    auto results = ExtractEngine::batch({job}, settings, scratch.output(), {});
    if (results.size() != 1)
        fuzzFailure("not one result for one job");
    const AudioResult& result = results.front();
    if (result.output.has_value() == result.issue.has_value())
        fuzzFailure("a result needs exactly one of an output and an issue");
    if (result.issue && result.issue->empty())
        fuzzFailure("an empty issue");
    // Even near-silent AAC grows less than a thousandfold into PCM; far more
    // means a lying header made the engine invent audio.
    std::error_code error;
    if (result.output && fs::file_size(*result.output, error) > 1024 * size + (1 << 20))
        fuzzFailure("an output out of all proportion to the input");

    if (!fs::is_empty(scratch.staging(), error) || error)
        fuzzFailure("a file was left in the temporary folder");
    int outputs = 0;
    for (const auto& entry : fs::directory_iterator(scratch.output())) {
        if (!result.output || entry.path() != *result.output)
            fuzzFailure("a file other than the output was left in the destination");
        ++outputs;
    }
    if (result.output && outputs != 1)
        fuzzFailure("the reported output isn’t in the destination");
    // Every input starts from an empty destination, so names never pile up.
    for (const auto& entry : fs::directory_iterator(scratch.output()))
        fs::remove(entry.path(), error);
    return 0;
}
