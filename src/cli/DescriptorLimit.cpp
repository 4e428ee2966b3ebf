#include "DescriptorLimit.h"

#include <algorithm>
#include <iostream>
#include <sys/resource.h>

namespace {

// What one file being converted holds open at most: the video (a second time
// while segments are read side by side), the unnamed audio file and its
// folder.
constexpr rlim_t descriptorsPerJob = 4;
// Standard streams, a --files-from list, the libraries' own.
constexpr rlim_t descriptorsReserved = 32;

} // namespace

int jobsWithinDescriptorLimit(int jobs)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return jobs;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    if (limit.rlim_cur == RLIM_INFINITY || jobs <= 1)
        return jobs;
    const rlim_t usable = limit.rlim_cur > descriptorsReserved ? limit.rlim_cur - descriptorsReserved : 0;
    const int fits = static_cast<int>(std::max<rlim_t>(1, std::min<rlim_t>(usable / descriptorsPerJob, jobs)));
    if (fits < jobs)
        std::cerr << "tovoextract-cli: warning: --jobs " << jobs << " needs more open files than this system allows ("
                  << limit.rlim_cur << "); converting " << fits << " files at once\n";
    return fits;
}
