#include "FailureDescription.h"

#include "ToolError.h"
#include "platform/media/MediaError.h"

#include <new>

FailureDescription describeFailure(const std::exception_ptr& failure)
{
    using media::FailureReason;
    auto plain = [](FailureReason reason, std::string detail = {}) {
        return FailureDescription{std::string(media::reasonSentence(reason)), reason, std::move(detail)};
    };
    try {
        std::rethrow_exception(failure);
    } catch (const ToolError& error) {
        return {error.message(), error.reason(), {}};
    } catch (const media::MediaError& error) {
        return {error.what(), error.reason(), error.detail()};
    } catch (const CancellationError&) {
        return plain(FailureReason::cancelled);
    } catch (const std::bad_alloc& error) {
        return plain(FailureReason::noMemory, error.what());
    } catch (const std::exception& error) {
        return plain(FailureReason::other, error.what());
    } catch (...) {
        return plain(FailureReason::other);
    }
}
