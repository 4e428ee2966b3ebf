// Inspection of arbitrary bytes behind a movie extension.
#include "ExtractEngine.h"
#include "FuzzScratch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& input = FuzzScratch::get().writeInput(data, size);
    AudioJob job = ExtractEngine::inspect(input);
    if (job.issue && job.issue->empty())
        fuzzFailure("an empty issue");
    if (!job.issue && job.tracks.empty())
        fuzzFailure("no issue and no audio track");
    return 0;
}
