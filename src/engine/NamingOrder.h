#pragma once

#include "AudioKind.h"

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

// Keeps output names in the order the inputs were given while batches run side
// by side: of inputs bound for the same name, an earlier one takes it (or the
// next free number) before a later one, whichever finishes first, and so does
// one bound for a name another's number could give ("clip 2.mov" after
// "clip.mov"). Other inputs never wait for each other. Safe from any thread.
class NamingOrder {
public:
    // inputs: the videos in the order given. Each one is bound for the name a
    // batch with kind and folder gives it (see outputDestination).
    NamingOrder(const std::vector<std::filesystem::path>& inputs, AudioKind kind,
                const std::optional<std::filesystem::path>& folder,
                const std::optional<std::filesystem::path>& relativeTo = std::nullopt);
    NamingOrder(const NamingOrder&) = delete;
    NamingOrder& operator=(const NamingOrder&) = delete;

    // One input's place in the order. Destroying it gives the place up, whether
    // the input was named, failed, was cancelled or was skipped, and so lets
    // later inputs bound for the same name go ahead.
    class Turn {
    public:
        // Outside any order: never waits.
        Turn() = default;
        Turn(Turn&& other) noexcept;
        Turn& operator=(Turn&& other) noexcept;
        ~Turn();

        // Returns once every earlier input whose names could meet this one's
        // has given up its place. Throws CancellationError when stop is requested first.
        void await(std::stop_token stop) const;

    private:
        friend class NamingOrder;
        Turn(NamingOrder& order, std::size_t position) : order_(&order), position_(position) {}
        void release() noexcept;

        NamingOrder* order_ = nullptr;
        std::size_t position_ = 0;
    };

    // The place of the input at position (counted from 0); one per input.
    // Throws std::out_of_range past the last input.
    Turn turn(std::size_t position);

    // The name the input at position gets from its place in the order alone,
    // whatever is on the disk: its destination, or for a later input bound for
    // a name an earlier one has, the next numbered name ("clip 2.m4a") no
    // earlier input has. A batch that skips or replaces existing files uses it,
    // so a run gives every input the same name as the run before. Throws
    // std::out_of_range past the last input.
    const std::filesystem::path& plannedName(std::size_t position) const;

    // The nearest earlier input whose names could meet this one's, or nothing.
    // An input started only once that one has given up its place never waits,
    // so a runner can keep inputs bound for one name from starting (and
    // holding files and memory) while they could only wait. Throws
    // std::out_of_range past the last input.
    std::optional<std::size_t> namedAfter(std::size_t position) const;

    // The file among the names of the input at position ("clip.m4a",
    // "clip 2.m4a" … up to the first free one) that holds the audio of the
    // video whose source record text is source, as existingOutput finds it;
    // but each destination's names are read once for the whole order, so that
    // a re-run over thousands of videos bound for one name costs the same per
    // video. Files installed after the first look-up of a destination aren't
    // seen (installing looks again). Throws std::out_of_range past the last input.
    std::optional<std::filesystem::path> earlierOutput(std::size_t position, const std::string& source);

private:
    bool earlierAllGone(std::size_t position) const;

    const std::vector<std::filesystem::path> destinations_;
    const std::vector<std::filesystem::path> plannedNames_;
    // For each input, the nearest earlier one whose names could meet its own (or none).
    const std::vector<std::size_t> familyBefore_;
    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    std::vector<bool> gone_;
    std::mutex outputsMutex_;
    std::unordered_map<std::string, std::unordered_map<std::string, std::filesystem::path>> outputs_;
};
