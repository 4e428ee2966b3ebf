/*
 * Hands out the command line's files first, then each list's names, with the lists opened up front
 * but read one name at a time. An empty result from next() has several causes, told apart by
 * problem() and complete(). files_ refers into the options, which must outlive this object.
 */
#include "InputList.h"

#include "TerminalText.h"

#include <system_error>

namespace {

std::string listName(const std::string& list)
{
    return list == "-" ? "the list on standard input" : "the list “" + printedName(list, 2) + "”";
}

std::string unreadable(const std::string& list, const std::system_error& error)
{
    return (list == "-" ? std::string("can’t read the list of files on standard input") : "can’t read " + listName(list))
         + ": " + error.code().message();
}

} // namespace

InputList::InputList(const CliOptions& options) : files_(options.files), listNames_(options.lists)
{
    for (const std::string& list : options.lists) {
        try {
            lists_.push_back(std::make_unique<FileList>(list, options.nulSeparated));
        } catch (const std::system_error& error) {
            problem_ = unreadable(list, error);
            return;
        }
    }
    complete_ = lists_.empty();
}

std::optional<std::string> InputList::next(std::stop_token stop)
{
    // Stop isn't looked at here, so files left after a stop are still handed out.
    if (nextFile_ < files_.size())
        return files_[nextFile_++];
    while (!problem_ && nextList_ < lists_.size()) {
        FileList& list = *lists_[nextList_];
        try {
            if (std::optional<std::string> name = list.next(stop))
                return name;
        } catch (const std::system_error& error) {
            problem_ = unreadable(listNames_[nextList_], error);
            return std::nullopt;
        }
        if (list.holdsNul())
            problem_ = listName(listNames_[nextList_]) + " holds NUL bytes, as find -print0 writes it; add -0 to read it";
        // No name may also mean a stop, so only a list that really ended is closed and passed
        // over.
        if (stop.stop_requested() || problem_)
            return std::nullopt;
        lists_[nextList_++].reset();
    }
    complete_ = !problem_;
    return std::nullopt;
}
