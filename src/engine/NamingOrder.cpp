#include "NamingOrder.h"

#include "OutputPlacement.h"
#include "ToolError.h"

#include <stdexcept>
#include <utility>

namespace {

std::vector<std::filesystem::path> destinationsOf(const std::vector<std::filesystem::path>& inputs, AudioKind kind,
                                                  const std::optional<std::filesystem::path>& folder)
{
    std::vector<std::filesystem::path> destinations;
    destinations.reserve(inputs.size());
    // Spelled alike, so "a/./clip.mov" and "a/clip.mov" meet at one name.
    for (const auto& input : inputs)
        destinations.push_back(outputDestination(input, kind, folder).lexically_normal());
    return destinations;
}

} // namespace

NamingOrder::NamingOrder(const std::vector<std::filesystem::path>& inputs, AudioKind kind,
                         const std::optional<std::filesystem::path>& folder, WhileWaiting whileWaiting)
    : destinations_(destinationsOf(inputs, kind, folder)), whileWaiting_(std::move(whileWaiting)),
      gone_(inputs.size(), false)
{
}

NamingOrder::Turn NamingOrder::turn(std::size_t position)
{
    if (position >= destinations_.size())
        throw std::out_of_range("no input at that position");
    return Turn(*this, position);
}

bool NamingOrder::earlierAllGone(std::size_t position) const
{
    for (std::size_t earlier = 0; earlier < position; ++earlier)
        if (!gone_[earlier] && destinations_[earlier] == destinations_[position])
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
    if (order.earlierAllGone(position_))
        return;
    if (order.whileWaiting_) {
        lock.unlock();
        order.whileWaiting_(position_);
        lock.lock();
    }
    if (!order.changed_.wait(lock, stop, [&] { return order.earlierAllGone(position_); }))
        throw CancellationError();
}
