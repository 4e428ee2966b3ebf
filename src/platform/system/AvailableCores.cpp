#include "AvailableCores.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <cmath>
#include <fstream>
#include <sched.h>
#include <string>

namespace platform {

namespace {

// Cores' worth of time a quota grants per period, or 0 when it grants all.
double quotaCores(const std::string& quotaFile, const std::string& periodFile)
{
    std::ifstream quota(quotaFile);
    std::string first;
    if (!(quota >> first) || first == "max" || first == "-1")
        return 0;
    double q = 0;
    double period = 0;
    try {
        q = std::stod(first);
        // cgroup v2 has the period after the quota; v1 keeps it in a file of its own.
        std::ifstream periodStream;
        if (!periodFile.empty())
            periodStream.open(periodFile);
        std::istream& periodIn = periodFile.empty() ? static_cast<std::istream&>(quota) : periodStream;
        std::string p;
        if (!(periodIn >> p))
            return 0;
        period = std::stod(p);
    } catch (...) {
        return 0;
    }
    return q > 0 && period > 0 ? q / period : 0;
}

} // namespace

int availableCores()
{
    int cores = 1;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        cores = std::max(1, CPU_COUNT(&set));
    // cgroup v2 keeps "QUOTA PERIOD" in one file, v1 in two. A v2 limit may sit
    // on any group from the process's own up to the root: the tightest counts.
    double quota = 0;
    auto tighten = [&](double q) {
        if (q > 0 && (quota <= 0 || q < quota))
            quota = q;
    };
    std::ifstream groups("/proc/self/cgroup");
    for (std::string line; std::getline(groups, line);) {
        if (line.rfind("0::", 0) != 0)
            continue;
        std::string path = line.substr(3);
        for (;;) {
            tighten(quotaCores("/sys/fs/cgroup" + (path == "/" ? std::string() : path) + "/cpu.max", ""));
            const auto slash = path.find_last_of('/');
            if (path.empty() || path == "/" || slash == std::string::npos)
                break;
            path = slash == 0 ? "/" : path.substr(0, slash);
        }
    }
    tighten(quotaCores("/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "/sys/fs/cgroup/cpu/cpu.cfs_period_us"));
    if (quota > 0)
        cores = std::min(cores, std::max(1, static_cast<int>(std::ceil(quota))));
    // A Slurm task's share of its node. Where the cluster pins tasks, affinity
    // already says as much; where it doesn't (task/none), only this does.
    if (const char* slurm = std::getenv("SLURM_CPUS_PER_TASK")) {
        int perTask = 0;
        const char* end = slurm + std::strlen(slurm);
        if (auto [stop, error] = std::from_chars(slurm, end, perTask); error == std::errc() && stop == end && perTask > 0)
            cores = std::min(cores, perTask);
    }
    return cores;
}

} // namespace platform
