#include "LoudnessPass.h"

#include "ToolError.h"
#include "platform/media/AssetReader.h"
#include "platform/media/LoudnessMeter.h"

#include <algorithm>
#include <cmath>

LoudnessReport measureLoudness(const media::MediaAsset& asset, media::AssetTrack track, bool plainPCM,
                               const OutputDescription& output, ConversionProgress& progress,
                               const std::stop_token& stop, int threads,
                               const std::optional<media::LevelAdjustment>& level)
{
    media::AssetReader reader(asset, stop);
    if (!reader.canAddOutput(track, !plainPCM))
        throw ToolError(media::FailureReason::trackUnreadable);
    reader.addOutput(track, !plainPCM);
    struct CleanUp {
        media::AssetReader& reader;
        ~CleanUp() { reader.cancelReading(); }
    } cleanUp{reader};
    if (!reader.startReading())
        throw ToolError("Couldn’t start audio decoding. " + reader.errorDescription(), reader.errorReason());

    media::LoudnessMeter meter(static_cast<int>(output.sampleRate), output.channels, std::max(threads, 1), level);
    while (std::optional<media::SampleBuffer> buffer = reader.copyNextSampleBuffer()) {
        if (stop.stop_requested())
            throw CancellationError();
        meter.add(*buffer);
        progress.bufferHandled(buffer->presentationTimeSeconds());
    }
    if (stop.stop_requested())
        throw CancellationError();
    if (reader.status() == media::AssetReader::Status::failed)
        throw ToolError("Audio decoding stopped. " + reader.errorDescription(), reader.errorReason());
    meter.finish();
    LoudnessReport report;
    report.source = meter.source();
    report.measured = meter.output();
    return report;
}

std::optional<media::LevelAdjustment> levelFor(LoudnessReport& report, const OutputDescription::Loudness& target)
{
    report.gainDb = 0;
    report.limited = false;
    if (!report.measurable())
        return std::nullopt;
    media::LevelAdjustment level;
    level.gainDb = target.target - *report.measured.integrated;
    level.ceilingDb = target.ceiling;
    level.limit = report.measured.truePeak + level.gainDb > target.ceiling;
    report.gainDb = level.gainDb;
    report.limited = level.limit;
    return level;
}

void makeUpForLimiting(media::LevelAdjustment& level, LoudnessReport& report,
                       const OutputDescription::Loudness& target,
                       const std::function<media::LoudnessFigures(const media::LevelAdjustment&)>& measureLimited)
{
    // Within this of the target a further pass buys nothing the meter could tell.
    constexpr double closeEnough = 0.05;
    constexpr int passes = 2;
    if (!level.limit)
        return;
    // Before the first pass, a dB of gain is taken as a dB of loudness; after
    // it, as much as that pass found a dB to bring: the harder the limiter
    // works, the less each dB brings (never taken below a tenth).
    double perDb = 1.0;
    std::optional<std::pair<double, double>> last; // gain and what it came to
    for (int pass = 0; pass < passes; ++pass) {
        const media::LoudnessFigures limited = measureLimited(level);
        if (!limited.integrated)
            break;
        if (last && level.gainDb != last->first)
            perDb = std::clamp((*limited.integrated - last->second) / (level.gainDb - last->first), 0.1, 1.0);
        last = {level.gainDb, *limited.integrated};
        const double shortfall = target.target - *limited.integrated;
        if (std::abs(shortfall) < closeEnough)
            break;
        level.gainDb += shortfall / perDb;
    }
    report.gainDb = level.gainDb;
}

double measuringShare(const OutputDescription& output)
{
    // AAC encoding is most of an M4A's work; PCM is written about as fast as it is read.
    return output.codec == OutputDescription::Codec::aac ? 0.2 : 0.4;
}
