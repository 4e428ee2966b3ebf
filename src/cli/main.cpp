#include "CliOptions.h"
#include "ExtractCommand.h"
#include "InspectCommand.h"

#include <iostream>

int main(int argc, char** argv)
{
    CliParse parsed = parseCommandLine(argc, argv);
    if (!parsed.options)
        return parsed.exitCode;
    if (parsed.options->inspect)
        return runInspect(*parsed.options, std::cout);
    return runExtract(*parsed.options, std::cout);
}
