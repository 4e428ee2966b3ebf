#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <pthread.h>

namespace media::detail {

// So that a profiler or debugger tells the reading and writing threads apart
// from the caller's. At most 15 characters.
inline void nameThisThread(const char* name) { pthread_setname_np(pthread_self(), name); }

// A bounded first-in, first-out queue between one producing and one consuming
// thread. Each side that has to wait sleeps until the other has moved half the
// capacity, not a single item, so that two threads running at different speeds
// wake each other once per few items rather than once per item.
template <typename T>
class HandOff {
public:
    explicit HandOff(std::size_t capacity) : capacity_(capacity < 2 ? 2 : capacity) {}
    HandOff(const HandOff&) = delete;
    HandOff& operator=(const HandOff&) = delete;

    // Waits while the queue is full. False, and the item dropped, once cancelled or closed.
    bool push(T item)
    {
        std::unique_lock lock(mutex_);
        if (items_.size() >= capacity_) {
            producerWaiting_ = true;
            roomMade_.wait(lock, [&] { return cancelled_ || closed_ || items_.size() <= capacity_ / 2; });
            producerWaiting_ = false;
        }
        if (cancelled_ || closed_)
            return false;
        items_.push_back(std::move(item));
        if (consumerWaiting_ && items_.size() >= capacity_ / 2)
            itemsReady_.notify_one();
        return true;
    }

    // No more items will come; the consumer still gets those already queued.
    void close()
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        itemsReady_.notify_all();
        roomMade_.notify_all();
    }

    // Drops whatever is queued and makes both sides give up at once.
    void cancel()
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        items_.clear();
        itemsReady_.notify_all();
        roomMade_.notify_all();
    }

    // The next item; waits while the queue is empty and open. Nothing once the
    // queue is closed and drained, or cancelled.
    std::optional<T> pop()
    {
        std::unique_lock lock(mutex_);
        if (items_.empty() && !closed_ && !cancelled_) {
            consumerWaiting_ = true;
            itemsReady_.wait(lock, [&] { return cancelled_ || closed_ || items_.size() >= capacity_ / 2; });
            consumerWaiting_ = false;
        }
        if (cancelled_ || items_.empty())
            return std::nullopt;
        std::optional<T> item(std::move(items_.front()));
        items_.pop_front();
        if (producerWaiting_ && items_.size() <= capacity_ / 2)
            roomMade_.notify_one();
        return item;
    }

    bool cancelled() const
    {
        std::lock_guard lock(mutex_);
        return cancelled_;
    }

private:
    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable itemsReady_;
    std::condition_variable roomMade_;
    std::deque<T> items_;
    bool closed_ = false;
    bool cancelled_ = false;
    bool producerWaiting_ = false;
    bool consumerWaiting_ = false;
};

} // namespace media::detail
