/*
 * Checks how failures become a reason and a sentence for the user. reasonForAverror turns an
 * FFmpeg code, a system errno and the kind of access into a FailureReason; reasonCode and
 * reasonSentence give that reason its code and its text. describeFailure starts from a caught
 * exception of whatever type and yields message, reason and detail. The tests are tables of input
 * and expected result and share no state.
 */
#include "FailureDescription.h"
#include "ToolError.h"
#include "platform/media/ErrorTable.h"
#include "platform/media/MediaError.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/error.h>
}

#include <cerrno>
#include <new>
#include <set>
#include <stdexcept>

using media::Access;
using media::FailureReason;

TEST(ErrorTable, CodesAreDistinctAndSentencesPlain)
{
    std::set<std::string_view> codes;
    // Relies on the enum running from 0 without gaps and ending with other; a reason added after
    // other would go unchecked.
    for (int i = 0; i <= static_cast<int>(FailureReason::other); ++i) {
        const auto reason = static_cast<FailureReason>(i);
        // insert reports false in second when the code is already in the set, which exposes a
        // duplicate.
        EXPECT_TRUE(codes.insert(media::reasonCode(reason)).second) << media::reasonCode(reason);
        const std::string_view sentence = media::reasonSentence(reason);
        ASSERT_FALSE(sentence.empty());
        // isupper is undefined for negative values, hence the cast; front() needs the non-empty
        // check above.
        EXPECT_TRUE(std::isupper(static_cast<unsigned char>(sentence.front()))) << sentence;
        EXPECT_EQ(sentence.find('\''), std::string_view::npos) << "typographic apostrophes only: " << sentence;
    }
}

TEST(ErrorTable, OneCodeMeansWhatTheCallWasDoing)
{
    struct Row {
        int averror;
        // Zero means no errno was recorded. In the EIO rows it decides: ENOSPC gives diskFull and
        // ENFILE gives tooManyOpenFiles.
        int systemErrno;
        Access access;
        FailureReason expected;
    };
    const Row rows[] = {
        {AVERROR(ENOENT), 0, Access::reading, FailureReason::fileMissing},
        {AVERROR(ENOENT), 0, Access::writing, FailureReason::folderMissing},
        {AVERROR(EACCES), 0, Access::reading, FailureReason::readPermission},
        {AVERROR(EACCES), 0, Access::writing, FailureReason::writePermission},
        {AVERROR(EIO), ENOSPC, Access::writing, FailureReason::diskFull},
        {AVERROR(EFBIG), 0, Access::writing, FailureReason::fileTooLargeForDisk},
        {AVERROR(EROFS), 0, Access::writing, FailureReason::readOnlyDisk},
        {AVERROR(ENAMETOOLONG), 0, Access::writing, FailureReason::nameTooLong},
        {AVERROR_INVALIDDATA, 0, Access::reading, FailureReason::damaged},
        {AVERROR_EXIT, 0, Access::reading, FailureReason::cancelled},
        {AVERROR_DECODER_NOT_FOUND, 0, Access::reading, FailureReason::unsupportedFormat},
        {AVERROR(ENOMEM), 0, Access::writing, FailureReason::noMemory},
        {AVERROR(EMFILE), 0, Access::reading, FailureReason::tooManyOpenFiles},
        {AVERROR(EIO), ENFILE, Access::writing, FailureReason::tooManyOpenFiles},
        {AVERROR_BUG, 0, Access::writing, FailureReason::writeFailed},
    };
    // The code is printed on failure because many rows share an expected reason or an errno.
    for (const Row& row : rows)
        EXPECT_EQ(media::reasonForAverror(row.averror, row.systemErrno, row.access), row.expected)
            << "code " << row.averror;
}

TEST(DescribeFailure, LibraryTextsNeverReachTheUser)
{
    struct Row {
        std::exception_ptr thrown;
        std::string message;
        FailureReason reason;
    };
    // The message follows from the reason, not from what(): the length_error text is replaced by
    // the general sentence. The thrown int shows that a type outside std::exception is handled
    // too.
    const Row rows[] = {
        {std::make_exception_ptr(ToolError(FailureReason::noAudio)), "This video has no audio",
         FailureReason::noAudio},
        {std::make_exception_ptr(media::MediaError(FailureReason::diskFull, "No space left on device")),
         "There isn’t enough space on the disk to save the audio file.", FailureReason::diskFull},
        {std::make_exception_ptr(std::bad_alloc()), "There isn’t enough memory to extract this audio.",
         FailureReason::noMemory},
        {std::make_exception_ptr(std::length_error("vector::_M_realloc_insert")), "The audio couldn’t be extracted.",
         FailureReason::other},
        {std::make_exception_ptr(42), "The audio couldn’t be extracted.", FailureReason::other},
    };
    for (const Row& row : rows) {
        const FailureDescription failure = describeFailure(row.thrown);
        EXPECT_EQ(failure.message, row.message);
        EXPECT_EQ(failure.reason, row.reason);
    }
    // The technical text is kept in detail, apart from the message shown to the user.
    EXPECT_EQ(describeFailure(std::make_exception_ptr(std::bad_alloc())).detail, "std::bad_alloc");
}
