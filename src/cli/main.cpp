#include "CliOptions.h"
#include "DescriptorLimit.h"
#include "ExtractCommand.h"
#include "InspectCommand.h"
#include "InterruptWatcher.h"

#include <cstdint>
#include <iostream>
#include <malloc.h>

namespace {

// The loader runs the libraries' initializers before main, and with FFmpeg's
// that takes tens of milliseconds; this runs before any of them, so that a
// signal in that time waits for the watcher instead of ending the process
// without a word.
void blockSignalsBeforeLibraries(int, char**, char**) { InterruptWatcher::blockSignals(); }
[[gnu::used, gnu::section(".preinit_array")]] void (*const blockEarly)(int, char**, char**) =
    blockSignalsBeforeLibraries;

} // namespace

int main(int argc, char** argv)
{
    // Before anything else: from here on SIGINT and SIGTERM are a stop request
    // that ends in a report, never the default death of a process that has
    // said nothing. A signal that comes while the command line is read waits
    // for the run, which then stops at once.
    std::stop_source stop;
    InterruptWatcher interrupts(stop);
    // Reading and writing each run on a thread of their own, and glibc gives
    // every thread an allocator arena that it grows 128 KiB beyond each request;
    // with several files converted at once that padding alone is megabytes.
    // Should glibc refuse, its default stays, which is only a little more memory.
    (void)mallopt(M_TOP_PAD, 0);
    CliParse parsed = parseCommandLine(argc, argv);
    if (!parsed.options)
        return parsed.exitCode;
    CliOptions& options = *parsed.options;
    // A list may name any number of files.
    options.jobs = jobsWithinDescriptorLimit(options.jobs, options.threads,
                                             options.lists.empty() ? options.files.size() : SIZE_MAX);
    const int exitCode = options.inspect ? runInspect(options, std::cout, stop.get_token())
                                         : runExtract(options, std::cout, stop.get_token());
    // As a shell reports a process ended by a signal: 128 and its number,
    // also for a signal that came as the run ended.
    interrupts.finish();
    if (interrupts.interrupted())
        return 128 + interrupts.signal();
    return exitCode;
}
