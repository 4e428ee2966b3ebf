/*
 * Runs the tool at TOVO_CLI_PATH as a child process and collects what it writes and how it ends.
 * The constructor wires up the three standard streams, forks and execs; until finish() is called a
 * test can send signals, look at the child through /proc or wait for its first line. finish()
 * drains both streams, closes them and reaps the child, so it is called once and last. A pipe,
 * terminal or input that can't be set up aborts the whole test program.
 */
#include "CliRun.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Standard input from memory: a file that needs no writer, however large the input.
int inputOf(const CliSetup& setup)
{
    if (!setup.input)
        return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int fd = ::memfd_create("tovo-cli-input", MFD_CLOEXEC);
    // The child shares this descriptor's offset, so without the seek back to 0 the tool would find
    // its input already at the end.
    if (fd < 0 || ::write(fd, setup.input->data(), setup.input->size()) != static_cast<ssize_t>(setup.input->size())
        || ::lseek(fd, 0, SEEK_SET) != 0)
        std::abort();
    return fd;
}

// A terminal whose far end the test reads: the tool sees its standard error
// as a terminal of that width.
void openTerminal(int columns, int& master, int& slave)
{
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        std::abort();
    slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0)
        std::abort();
    termios settings{};
    ::tcgetattr(slave, &settings);
    // As written, without "\n" becoming "\r\n".
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    ::tcsetattr(slave, TCSANOW, &settings);
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = columns > 0 ? 24 : 0;
    ::ioctl(slave, TIOCSWINSZ, &size);
}

} // namespace

CliProcess::CliProcess(const std::vector<std::string>& args, const CliSetup& setup)
{
    // Index 0 is the end the test reads, 1 the end the tool writes. Both are close-on-exec, so
    // only the dup2 copies survive exec; a stray write end in another tool running at the same
    // time would hold back end of file.
    int outPipe[2], errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0)
        std::abort();
    if (setup.terminalColumns)
        openTerminal(*setup.terminalColumns, errPipe[0], errPipe[1]);
    else if (::pipe2(errPipe, O_CLOEXEC) != 0)
        std::abort();
    int input = -1;
    // The bytes are written before the fork, with nobody reading yet, so they must fit in the
    // pipe's buffer. The tool sees no end of file until finish() closes inputWriter_.
    if (setup.inputStaysOpen) {
        int inputPipe[2];
        const std::string bytes = setup.input.value_or("");
        if (::pipe2(inputPipe, O_CLOEXEC) != 0
            || ::write(inputPipe[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            std::abort();
        input = inputPipe[0];
        inputWriter_ = inputPipe[1];
    } else {
        input = inputOf(setup);
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        // With a file, the pipe's write end goes away at exec, so finish() meets end of file there
        // and run.out stays empty.
        if (setup.outputFile) {
            const int file = ::open(setup.outputFile->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(file, 1);
        } else {
            ::dup2(outPipe[1], 1);
        }
        ::dup2(errPipe[1], 2);
        ::dup2(input, 0);
        for (const auto& entry : setup.env)
            ::putenv(const_cast<char*>(entry.c_str()));
        // A disposition of SIG_IGN is kept across exec.
        if (setup.interruptIgnored)
            ::signal(SIGINT, SIG_IGN);
        // Lowers the hard limit too, so an unprivileged tool can't raise it again.
        if (setup.openFileLimit) {
            const rlimit limit{static_cast<rlim_t>(*setup.openFileLimit), static_cast<rlim_t>(*setup.openFileLimit)};
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
        std::vector<char*> argv;
        std::string program = TOVO_CLI_PATH;
        argv.push_back(program.data());
        std::vector<std::string> copy = args;
        for (auto& a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(input);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    out_ = outPipe[0];
    err_ = errPipe[0];
}

CliProcess::~CliProcess()
{
    // With no time left at the first look, finish() kills the child and reaps it.
    if (!finished_)
        finish(std::chrono::seconds(0));
}

void CliProcess::signal(int number) const { ::kill(pid_, number); }

// True once the main thread blocks SIGTERM: signal 15 is bit 14 of the hexadecimal SigBlk mask.
bool CliProcess::takesSignals() const
{
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigBlk:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
    return false;
}

// ShdPnd holds signals sent to the process as a whole, as kill() sends them, and not yet taken.
// SIGINT, number 2, is bit 1.
bool CliProcess::signalPending(int number) const
{
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("ShdPnd:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (number - 1)) & 1;
    return false;
}

// Compares paths as text and counts only files directly in folder, so folder must be spelled as
// the kernel shows it, without symbolic links.
bool CliProcess::holdsFileIn(const std::filesystem::path& folder) const
{
    std::error_code error;
    const std::filesystem::path fds = "/proc/" + std::to_string(pid_) + "/fd";
    for (std::filesystem::directory_iterator it(fds, error), end; !error && it != end; it.increment(error)) {
        // An unnamed file shows as "folder/#inode (deleted)".
        const std::filesystem::path target = std::filesystem::read_symlink(it->path(), error);
        if (!error && target.parent_path() == folder)
            return true;
        // A descriptor may be closed between being listed and having its link read; that must not
        // end the search.
        error.clear();
    }
    return false;
}

// What is read beyond the line stays in outSoFar_, where finish() picks it up. Gives nothing on a
// timeout or when output ends without a newline.
std::optional<std::string> CliProcess::firstLine(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::size_t end;
    while ((end = outSoFar_.find('\n')) == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd fd{out_, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0)
            return std::nullopt;
        char buffer[4096];
        const ssize_t n = ::read(out_, buffer, sizeof buffer);
        if (n <= 0)
            return std::nullopt;
        outSoFar_.append(buffer, static_cast<std::size_t>(n));
    }
    return outSoFar_.substr(0, end);
}

CliRun CliProcess::finish(std::chrono::milliseconds timeout)
{
    CliRun run;
    run.out = std::move(outSoFar_);
    finished_ = true;
    if (inputWriter_ >= 0)
        ::close(std::exchange(inputWriter_, -1));
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // Polled together, because reading one stream to its end first could leave the tool stuck on
    // the other's full pipe.
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            run.timedOut = true;
            ::kill(pid_, SIGKILL);
            break;
        }
        if (::poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR)
            break;
        for (auto& fd : fds) {
            if (fd.fd < 0 || !(fd.revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[4096];
            // A terminal's far end says EIO, not end of file, once the tool has closed it.
            ssize_t n = ::read(fd.fd, buffer, sizeof buffer);
            if (n <= 0) {
                ::close(fd.fd);
                // poll skips a negative descriptor, so the other stream goes on alone.
                fd.fd = -1;
                --open;
            } else {
                (fd.fd == out_ ? run.out : run.err).append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    for (auto& fd : fds)
        if (fd.fd >= 0)
            ::close(fd.fd);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // Death by a signal is reported as shells do it: 128 + 9 = 137 after the SIGKILL above.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

CliRun runCli(const std::vector<std::string>& args, std::chrono::milliseconds timeout)
{
    return CliProcess(args).finish(timeout);
}

CliRun runCli(const std::vector<std::string>& args, const CliSetup& setup, std::chrono::milliseconds timeout)
{
    return CliProcess(args, setup).finish(timeout);
}
