#include "NamingOrder.h"

#include "OutputPlacement.h"
#include "ToolError.h"

#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace {

constexpr std::size_t none = static_cast<std::size_t>(-1);

std::vector<std::filesystem::path> destinationsOf(const std::vector<std::filesystem::path>& inputs, AudioKind kind,
                                                  const std::optional<std::filesystem::path>& folder,
                                                  const std::optional<std::filesystem::path>& relativeTo)
{
    std::vector<std::filesystem::path> destinations;
    destinations.reserve(inputs.size());
    // Spelled alike, so "a/./clip.mov" and "a/clip.mov" meet at one name.
    for (const auto& input : inputs)
        destinations.push_back(outputDestination(input, kind, folder, relativeTo).lexically_normal());
    return destinations;
}

std::vector<std::filesystem::path> plannedNamesOf(const std::vector<std::filesystem::path>& destinations)
{
    std::vector<std::filesystem::path> planned;
    planned.reserve(destinations.size());
    std::unordered_set<std::string> taken;
    // Where each destination's numbers go on from, so that many inputs of one
    // name don't each count up past all the earlier ones.
    std::unordered_map<std::string, int> nextNumber;
    for (const auto& destination : destinations) {
        int& number = nextNumber.try_emplace(destination.native(), 1).first->second;
        std::filesystem::path name = numberedName(destination, number);
        while (!taken.insert(name.native()).second)
            name = numberedName(destination, ++number);
        ++number;
        planned.push_back(std::move(name));
    }
    return planned;
}

// The names a destination can end up with, "clip.m4a", "clip 2.m4a",
// "clip 2 2.m4a" …, all share one key: the name with every trailing " number"
// taken off its stem. Inputs whose names can meet, "clip.mov" and "clip 2.mov"
// as well as two "clip.mov", share it, and no others do.
std::string familyOf(const std::filesystem::path& destination)
{
    std::string stem = destination.stem().native();
    for (;;) {
        const std::size_t space = stem.find_last_of(' ');
        if (space == std::string::npos || space == 0 || space + 1 == stem.size()
            || stem.find_first_not_of("0123456789", space + 1) != std::string::npos)
            break;
        stem.erase(space);
    }
    return (destination.parent_path() / (stem + destination.extension().native())).native();
}

// Waiting then follows only the inputs of its own family, however long the batch.
std::vector<std::size_t> familyBeforeOf(const std::vector<std::filesystem::path>& destinations)
{
    std::vector<std::size_t> before(destinations.size(), none);
    std::unordered_map<std::string, std::size_t> last;
    for (std::size_t position = 0; position < destinations.size(); ++position) {
        auto [it, first] = last.try_emplace(familyOf(destinations[position]), position);
        if (!first) {
            before[position] = it->second;
            it->second = position;
        }
    }
    return before;
}

} // namespace

NamingOrder::NamingOrder(const std::vector<std::filesystem::path>& inputs, AudioKind kind,
                         const std::optional<std::filesystem::path>& folder,
                         const std::optional<std::filesystem::path>& relativeTo)
    : destinations_(destinationsOf(inputs, kind, folder, relativeTo)), plannedNames_(plannedNamesOf(destinations_)),
      familyBefore_(familyBeforeOf(destinations_)), gone_(inputs.size(), false)
{
}

NamingOrder::Turn NamingOrder::turn(std::size_t position)
{
    if (position >= destinations_.size())
        throw std::out_of_range("no input at that position");
    return Turn(*this, position);
}

const std::filesystem::path& NamingOrder::plannedName(std::size_t position) const
{
    if (position >= plannedNames_.size())
        throw std::out_of_range("no input at that position");
    return plannedNames_[position];
}

std::optional<std::size_t> NamingOrder::namedAfter(std::size_t position) const
{
    const std::size_t before = familyBefore_.at(position);
    return before == none ? std::nullopt : std::optional(before);
}

std::optional<std::filesystem::path> NamingOrder::earlierOutput(std::size_t position, const std::string& source)
{
    if (position >= destinations_.size())
        throw std::out_of_range("no input at that position");
    if (source.empty())
        return std::nullopt;
    const std::filesystem::path& destination = destinations_[position];
    std::lock_guard lock(outputsMutex_);
    auto it = outputs_.find(destination.native());
    if (it == outputs_.end())
        it = outputs_.emplace(destination.native(), outputsByRecord(destination)).first;
    const auto found = it->second.find(source);
    return found == it->second.end() ? std::nullopt : std::optional(found->second);
}

bool NamingOrder::earlierAllGone(std::size_t position) const
{
    for (std::size_t earlier = familyBefore_[position]; earlier != none; earlier = familyBefore_[earlier])
        if (!gone_[earlier])
            return false;
    return true;
}

NamingOrder::Turn::Turn(Turn&& other) noexcept
    : order_(std::exchange(other.order_, nullptr)), position_(other.position_)
{
}

NamingOrder::Turn& NamingOrder::Turn::operator=(Turn&& other) noexcept
{
    if (this != &other) {
        release();
        order_ = std::exchange(other.order_, nullptr);
        position_ = other.position_;
    }
    return *this;
}

NamingOrder::Turn::~Turn() { release(); }

void NamingOrder::Turn::release() noexcept
{
    if (!order_)
        return;
    {
        std::lock_guard lock(order_->mutex_);
        order_->gone_[position_] = true;
    }
    order_->changed_.notify_all();
    order_ = nullptr;
}

void NamingOrder::Turn::await(std::stop_token stop) const
{
    if (!order_)
        return;
    NamingOrder& order = *order_;
    std::unique_lock lock(order.mutex_);
    if (!order.changed_.wait(lock, stop, [&] { return order.earlierAllGone(position_); }))
        throw CancellationError();
}
