#include "LoudnessPass.h"

#include <vector>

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
    constexpr int passes = 4;
    if (!level.limit)
        return;
    // Every gain tried and what the limited output came to. The gain kept is
    // always one of them: a guess the meter hasn't confirmed may land far from
    // the target where the limiter works hard (dense clicks over a quiet
    // tone), since each dB then brings anything from nothing to a full dB.
    std::vector<std::pair<double, double>> tried;
    for (int pass = 0; pass < passes; ++pass) {
        const media::LoudnessFigures limited = measureLimited(level);
        if (!limited.integrated)
            break;
        tried.emplace_back(level.gainDb, *limited.integrated);
        const double shortfall = target.target - *limited.integrated;
        if (std::abs(shortfall) < closeEnough)
            break;
        // The nearest tries either side of the target, once there are both,
        // bracket it: the next gain lies between them, where a straight line
        // through them meets the target.
        const std::pair<double, double>* below = nullptr;
        const std::pair<double, double>* above = nullptr;
        for (const auto& t : tried) {
            if (t.second < target.target && (!below || t.second > below->second))
                below = &t;
            if (t.second > target.target && (!above || t.second < above->second))
                above = &t;
        }
        if (below && above) {
            level.gainDb = below->first
                           + (target.target - below->second) * (above->first - below->first)
                                 / (above->second - below->second);
            continue;
        }
        // Otherwise, as much as the last two tries found a dB to bring (a dB a
        // dB before there are two; never taken below a tenth).
        double perDb = 1.0;
        if (tried.size() >= 2) {
            const auto& [g0, l0] = tried[tried.size() - 2];
            const auto& [g1, l1] = tried.back();
            if (g1 != g0)
                perDb = std::clamp((l1 - l0) / (g1 - g0), 0.1, 1.0);
        }
        level.gainDb += shortfall / perDb;
    }
    if (!tried.empty()) {
        const auto nearest = std::min_element(tried.begin(), tried.end(), [&](const auto& a, const auto& b) {
            return std::abs(a.second - target.target) < std::abs(b.second - target.target);
        });
        level.gainDb = nearest->first;
    }
    report.gainDb = level.gainDb;
}

double measuringShare(const OutputDescription& output)
{
    // AAC encoding is most of an M4A's work; PCM is written about as fast as it is read.
    return output.codec == OutputDescription::Codec::aac ? 0.2 : 0.4;
}
