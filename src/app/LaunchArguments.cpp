#include "LaunchArguments.h"

#include <QByteArray>

#include <optional>
#include <string_view>

namespace {

// A local file:// URI as path bytes; absent for URIs naming another host.
std::optional<std::string> localFileFromUri(std::string_view uri)
{
    constexpr std::string_view scheme = "file://";
    uri.remove_prefix(scheme.size());
    if (uri.starts_with("localhost/"))
        uri.remove_prefix(std::string_view("localhost").size());
    if (!uri.starts_with('/'))
        return std::nullopt;
    const QByteArray decoded =
        QByteArray::fromPercentEncoding(QByteArray(uri.data(), static_cast<qsizetype>(uri.size())));
    return decoded.toStdString();
}

} // namespace

std::vector<std::filesystem::path> LaunchArguments::files(int argc, char** argv,
                                                          const std::filesystem::path& workingFolder)
{
    std::vector<std::filesystem::path> files;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (argument.empty())
            continue;
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
            continue;
        }
        // Options we do not know are not files; "--" lets a name start with "-".
        if (!optionsEnded && argument.starts_with('-'))
            continue;
        std::filesystem::path file;
        if (argument.starts_with("file://")) {
            auto local = localFileFromUri(argument);
            if (!local || local->empty())
                continue;
            file = std::move(*local);
        } else {
            file = std::string(argument);
        }
        // Not normalised: folding ".." without the file system would be wrong across symbolic links.
        files.push_back(file.is_absolute() ? file : workingFolder / file);
    }
    return files;
}
