#pragma once

#include <cstddef>

// How many of files may be converted at once, with threads per file (0: the
// cores shared among them), within this process's limit of open files. Raises the soft limit to the hard one first (the soft one is
// often 1024, the hard one far higher); when jobs would still need more
// descriptors than that allows, says so on standard error and returns the
// number that fits. Call once, before any file is opened.
int jobsWithinDescriptorLimit(int jobs, int threads, std::size_t files);
