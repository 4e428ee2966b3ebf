#include "DescriptorLimit.h"

#include "platform/system/AvailableCores.h"

#include <algorithm>
#include <iostream>
#include <sys/resource.h>

namespace {

// What one file being converted holds open: the video, the unnamed audio file
// and its folder, and the video once more for each thread that reads a
// segment of it.
constexpr rlim_t descriptorsPerJob = 3;
// Standard streams, a --files-from list, the libraries' own.
constexpr rlim_t descriptorsReserved = 32;

} // namespace

int jobsWithinDescriptorLimit(int jobs, int threads, std::size_t files)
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
    // Without a --threads, the cores are shared among the jobs: one more
    // descriptor a core in all, whatever the number of jobs.
    const rlim_t perJob = descriptorsPerJob + static_cast<rlim_t>(std::max(threads, 1));
    const rlim_t shared = threads > 0 ? 0 : static_cast<rlim_t>(platform::availableCores());
    const rlim_t usable = limit.rlim_cur > descriptorsReserved + shared ? limit.rlim_cur - descriptorsReserved - shared : 0;
    const int fits = static_cast<int>(std::max<rlim_t>(1, std::min<rlim_t>(usable / perJob, jobs)));
    // More jobs than files start no more than a job a file.
    if (static_cast<std::size_t>(fits) >= std::min(files, static_cast<std::size_t>(jobs)))
        return jobs;
    std::cerr << "tovoextract-cli: warning: --jobs " << jobs << " needs more open files than this system allows ("
              << limit.rlim_cur << "); converting " << fits << " files at once\n";
    return fits;
}
