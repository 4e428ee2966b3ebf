#include "CliOptions.h"

#include <CLI/CLI.hpp>

#include <iostream>

#ifndef TOVO_VERSION
#define TOVO_VERSION "1.1"
#endif

CliParse parseCommandLine(int argc, char** argv)
{
    CLI::App app{"Extracts the audio of MP4, MOV and M4V videos as M4A, WAV or AIFF files.", "tovoextract-cli"};
    app.set_version_flag("--version", "tovoextract-cli " TOVO_VERSION);
    CliOptions options;
    app.add_option("FILE", options.files, "Videos to work on")->required();
    app.add_flag("--inspect", options.inspect, "Inspect only: print each video's duration and audio tracks");
    app.add_flag("--json", options.json, "Print one JSON document on standard output");
    app.add_flag("--quiet", options.quiet, "Show no progress");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return {std::nullopt, 0};
    } catch (const CLI::CallForVersion&) {
        std::cout << "tovoextract-cli " TOVO_VERSION "\n";
        return {std::nullopt, 0};
    } catch (const CLI::ParseError& error) {
        std::cerr << "tovoextract-cli: " << error.what() << " (see --help)\n";
        return {std::nullopt, 2};
    }
    return {std::move(options), 0};
}
