#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

namespace media::detail {

// The true peak of one stream of interleaved float frames, exactly as one
// libebur128 meter fed every frame in order reports it (the highest of any
// channel), measured stretch by stretch from any number of threads.
// libebur128's 4× interpolation is most of a loudness pass's work, yet only
// the loudest moments decide the figure. So each block of a stretch is first
// bounded from above by the same interpolation filter in plain float
// arithmetic, with room for its rounding, and libebur128 measures only the
// blocks whose bound beats the highest peak it has measured so far: the
// figure is always libebur128's own, and the same whichever blocks it skipped.
class TruePeakSearch {
public:
    // Frames before a stretch that measure() reads to start the interpolation as one meter's would.
    static constexpr std::size_t history = 32;

    // Throws MediaError.
    TruePeakSearch(int rate, int channels);

    // Measures frames [lead, frames) of interleaved; the lead frames before
    // them are only read: at least history of them, or all the stream has
    // before them. Safe from several threads at once. Throws MediaError.
    void measure(const float* interleaved, std::size_t lead, std::size_t frames);

    // Linear; 0 for silence.
    double peak() const { return highest_.load(); }

private:
    struct Tap {
        std::size_t back; // frames before the one that completes the output
        float coefficient;
    };

    // The highest interpolated or plain sample among the outputs of frames
    // [0, count) of plane, which has the filter's reach readable before it.
    float filteredPeak(const float* plane, std::size_t count) const;
    // Whether this libebur128 interpolates as phases_ does, so that their bound holds.
    bool sameFilterAsLibrary() const;

    int rate_;
    int channels_;
    // libebur128's polyphase filter: one list of taps per output between two samples.
    std::vector<std::vector<Tap>> phases_;
    std::size_t reach_ = 0;
    // The largest sum of one phase's absolute taps: no output exceeds it times the largest sample it reads.
    double tapSum_ = 1;
    bool screen_ = false;
    std::atomic<double> highest_{0};
};

} // namespace media::detail
