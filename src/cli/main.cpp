#include "CliOptions.h"
#include "InspectCommand.h"

#include <iostream>

int main(int argc, char** argv)
{
    CliParse parsed = parseCommandLine(argc, argv);
    if (!parsed.options)
        return parsed.exitCode;
    if (parsed.options->inspect)
        return runInspect(*parsed.options, std::cout);
    std::cerr << "tovoextract-cli: only --inspect is available in this build\n";
    return 2;
}
