#include "CliOptions.h"
#include "ExtractCommand.h"
#include "InspectCommand.h"

#include <iostream>
#include <malloc.h>

int main(int argc, char** argv)
{
    // Reading and writing each run on a thread of their own, and glibc gives
    // every thread an allocator arena that it grows 128 KiB beyond each request;
    // with several files converted at once that padding alone is megabytes.
    // Should glibc refuse, its default stays, which is only a little more memory.
    (void)mallopt(M_TOP_PAD, 0);
    CliParse parsed = parseCommandLine(argc, argv);
    if (!parsed.options)
        return parsed.exitCode;
    if (parsed.options->inspect)
        return runInspect(*parsed.options, std::cout);
    return runExtract(*parsed.options, std::cout);
}
