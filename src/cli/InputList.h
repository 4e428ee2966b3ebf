#pragma once

#include "CliOptions.h"
#include "FileList.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

// The run's inputs as the user gave them: the FILE arguments, then the names
// of each --files-from list in turn, read as they are wanted, so that the
// first video can start before a list ends.
class InputList {
public:
    // Opens every list at once, so that one that can't be opened is a usage
    // error before anything starts (problem says so).
    explicit InputList(const CliOptions& options);

    // The next input, or nothing once every list ended, a stop was requested,
    // or a list couldn't be read (problem says why).
    std::optional<std::string> next(std::stop_token stop);

    // Why the inputs ended before the lists' ends, as a usage error's text.
    const std::optional<std::string>& problem() const { return problem_; }
    // Whether every input was read, so their number is known.
    bool complete() const { return complete_; }

private:
    const std::vector<std::string>& files_;
    std::size_t nextFile_ = 0;
    std::vector<std::string> listNames_;
    std::vector<std::unique_ptr<FileList>> lists_;
    std::size_t nextList_ = 0;
    std::optional<std::string> problem_;
    bool complete_ = false;
};
