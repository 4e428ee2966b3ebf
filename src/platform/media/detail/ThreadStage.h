#pragma once

#include "HandOff.h"
#include "platform/media/MediaError.h"

#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

namespace media::detail {

// A stage of the pipeline that runs on a thread of its own, with a bounded
// queue between it and its owner: the reader decodes ahead into it, the
// writers encode behind it. Whatever the thread throws ends it, cancels the
// queue (so a waiting owner wakes at once) and is kept for the owner as a
// MediaError. Destruction cancels and joins.
template <typename T>
class ThreadStage {
public:
    explicit ThreadStage(std::size_t capacity) : queue_(capacity) {}
    ~ThreadStage() { stop(); }
    ThreadStage(const ThreadStage&) = delete;
    ThreadStage& operator=(const ThreadStage&) = delete;

    // Runs body(queue) on the thread; a producer pushes into the queue, a
    // consumer pops from it. The queue is closed when body returns. Throws
    // MediaError when no thread can be had.
    void start(const char* name, std::function<void(HandOff<T>&)> body)
    {
        try {
            thread_ = std::thread([this, name, body = std::move(body)] {
                nameThisThread(name);
                try {
                    body(queue_);
                } catch (const MediaError& e) {
                    setFailure(e);
                } catch (const std::bad_alloc&) {
                    setFailure(MediaError(FailureReason::noMemory));
                }
                queue_.close();
            });
        } catch (const std::system_error& e) {
            throw MediaError(FailureReason::noMemory, e.what());
        }
    }

    HandOff<T>& queue() { return queue_; }

    // Waits for the thread after the owner closed the queue (a consumer) or
    // stopped taking from it (a producer ends at its next push).
    void join()
    {
        if (thread_.joinable())
            thread_.join();
    }
    // Makes both sides give up at once, then joins.
    void stop()
    {
        queue_.cancel();
        join();
    }

    std::optional<MediaError> failure() const
    {
        std::lock_guard lock(mutex_);
        return failure_;
    }
    void throwIfFailed() const
    {
        if (std::optional<MediaError> f = failure())
            throw *f;
    }

private:
    void setFailure(const MediaError& e)
    {
        {
            std::lock_guard lock(mutex_);
            if (!failure_)
                failure_ = e;
        }
        queue_.cancel();
    }

    HandOff<T> queue_;
    mutable std::mutex mutex_;
    std::optional<MediaError> failure_;
    std::thread thread_;
};

} // namespace media::detail
