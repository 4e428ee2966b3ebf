#include "NamingOrder.h"

#include "OutputPlacement.h"
#include "ToolError.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

// Enough for the destinations that a run's inputs at work share, and few
// enough that a list of millions of names doesn't keep every folder's names.
constexpr std::size_t keptDestinations = 16;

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

} // namespace

NamingOrder::NamingOrder(AudioKind kind, const std::optional<std::filesystem::path>& folder,
                         const std::optional<std::filesystem::path>& relativeTo)
    : kind_(kind), folder_(folder), relativeTo_(relativeTo)
{
}

NamingOrder::NamingOrder(const std::vector<std::filesystem::path>& inputs, AudioKind kind,
                         const std::optional<std::filesystem::path>& folder,
                         const std::optional<std::filesystem::path>& relativeTo)
    : NamingOrder(kind, folder, relativeTo)
{
    for (const auto& input : inputs)
        add(input);
}

std::size_t NamingOrder::add(const std::filesystem::path& input)
{
    // Spelled alike, so "a/./clip.mov" and "a/clip.mov" meet at one name.
    std::filesystem::path destination = outputDestination(input, kind_, folder_, relativeTo_).lexically_normal();
    std::string family = familyOf(destination);
    std::lock_guard lock(mutex_);
    const std::size_t position = added_++;
    families_[family].insert(position);
    live_.emplace(position, Live{std::move(destination), std::move(family)});
    return position;
}

const NamingOrder::Live& NamingOrder::live(std::size_t position) const
{
    const auto found = live_.find(position);
    if (found == live_.end())
        throw std::out_of_range("no input holds that place");
    return found->second;
}

NamingOrder::Turn NamingOrder::turn(std::size_t position)
{
    std::lock_guard lock(mutex_);
    live(position);
    return Turn(*this, position);
}

std::optional<std::size_t> NamingOrder::namedAfter(std::size_t position) const
{
    std::lock_guard lock(mutex_);
    const std::set<std::size_t>& family = families_.at(live(position).family);
    const auto mine = family.find(position);
    return mine == family.begin() ? std::nullopt : std::optional(*std::prev(mine));
}

std::optional<std::filesystem::path> NamingOrder::earlierOutput(std::size_t position, const std::string& source)
{
    std::string destination;
    {
        std::lock_guard lock(mutex_);
        destination = live(position).destination.native();
    }
    if (source.empty())
        return std::nullopt;
    std::lock_guard lock(outputsMutex_);
    auto it = std::find_if(outputs_.begin(), outputs_.end(), [&](const auto& kept) { return kept.first == destination; });
    if (it == outputs_.end()) {
        outputs_.emplace_front(destination, outputsByRecord(destination));
        if (outputs_.size() > keptDestinations)
            outputs_.pop_back();
    } else if (it != outputs_.begin()) {
        auto used = std::move(*it);
        outputs_.erase(it);
        outputs_.push_front(std::move(used));
    }
    const Outputs& names = outputs_.front().second;
    const auto found = names.find(source);
    return found == names.end() ? std::nullopt : std::optional(found->second);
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
        const auto found = order_->live_.find(position_);
        if (found != order_->live_.end()) {
            const auto family = order_->families_.find(found->second.family);
            family->second.erase(position_);
            if (family->second.empty())
                order_->families_.erase(family);
            order_->live_.erase(found);
        }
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
    // Every earlier input of the family has given up its place once this one is the family's first.
    const auto first = [&] { return *order.families_.at(order.live(position_).family).begin() == position_; };
    if (!order.changed_.wait(lock, stop, first))
        throw CancellationError();
}
