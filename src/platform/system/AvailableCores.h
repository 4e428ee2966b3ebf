#pragma once

namespace platform {

// The cores this process may run on at once: those its CPU affinity allows,
// fewer when a cgroup quota (cgroup v2 cpu.max, v1 cpu.cfs_quota_us) grants
// less time than that, and no more than a Slurm job gives each task
// (SLURM_CPUS_PER_TASK). At least 1.
int availableCores();

} // namespace platform
