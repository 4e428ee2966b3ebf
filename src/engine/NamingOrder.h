#pragma once

#include "AudioKind.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// Keeps output names in the order the inputs were given while batches run side
// by side: of inputs bound for the same name, an earlier one takes it (or the
// next free number) before a later one, whichever finishes first, and so does
// one bound for a name another's number could give ("clip 2.mov" after
// "clip.mov"). Other inputs never wait for each other. Inputs are added as
// they come, and what the order holds of one is forgotten once it gives up its
// place, so its memory follows the inputs at work, not the list's length.
// Safe from any thread.
class NamingOrder {
public:
    // An empty order; add gives it inputs. Each one is bound for the name a
    // batch with kind and folder gives it (see outputDestination).
    NamingOrder(AudioKind kind, const std::optional<std::filesystem::path>& folder,
                const std::optional<std::filesystem::path>& relativeTo = std::nullopt);
    // An order of inputs, added in the order given.
    NamingOrder(const std::vector<std::filesystem::path>& inputs, AudioKind kind,
                const std::optional<std::filesystem::path>& folder,
                const std::optional<std::filesystem::path>& relativeTo = std::nullopt);
    NamingOrder(const NamingOrder&) = delete;
    NamingOrder& operator=(const NamingOrder&) = delete;

    // Adds the next input and returns its position (counted from 0).
    std::size_t add(const std::filesystem::path& input);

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

    // The place of the input at position; take it once. Throws
    // std::out_of_range for an input not added or whose place is given up.
    Turn turn(std::size_t position);

    // The nearest earlier input whose names could meet this one's and that
    // still holds its place, or nothing. An input started only once that one
    // has given up its place never waits, so a runner can keep inputs bound
    // for one name from starting (and holding files and memory) while they
    // could only wait. Throws std::out_of_range as turn does.
    std::optional<std::size_t> namedAfter(std::size_t position) const;

    // The file among the names of the input at position ("clip.m4a",
    // "clip 2.m4a" … up to the first free one) that holds the audio of the
    // video whose source record text is source, as existingOutput finds it;
    // but the names of the destinations used last are kept, so that a re-run
    // over thousands of videos bound for one name reads them once and costs
    // the same per video. Files installed since a destination's names were
    // read aren't seen (installing looks again). Throws std::out_of_range as turn does.
    std::optional<std::filesystem::path> earlierOutput(std::size_t position, const std::string& source);

private:
    // An input that holds its place.
    struct Live {
        std::filesystem::path destination;
        std::string family;
    };
    using Outputs = std::unordered_map<std::string, std::filesystem::path>;

    const Live& live(std::size_t position) const;

    const AudioKind kind_;
    const std::optional<std::filesystem::path> folder_;
    const std::optional<std::filesystem::path> relativeTo_;
    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    std::size_t added_ = 0;
    std::unordered_map<std::size_t, Live> live_;
    // By family (see familyOf), the positions that hold their place; a family
    // none holds is dropped, as no later input need wait for it.
    std::unordered_map<std::string, std::set<std::size_t>> families_;
    std::mutex outputsMutex_;
    // The destinations looked up last, newest first, with their names by record.
    std::deque<std::pair<std::string, Outputs>> outputs_;
};
