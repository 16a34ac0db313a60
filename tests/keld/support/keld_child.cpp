/*
 * Starts a program with fork and execve, gathers what it writes to both streams and reaps it, and
 * offers small guards for temporary folders and environment variables. run_child prepares the
 * argument and environment arrays, the child connects its streams to two pipes, and the parent
 * drains those pipes before it waits for the exit status. The guards undo their change in their
 * destructors.
 */
#include "support/keld_child.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace keld_test {

// Compared by content, so it marks removal, while an empty string sets the variable to an empty
// value.
const char kUnset[] = "\x01unset";

namespace {

// Drops each inherited entry named in `changes` before adding the new ones, so no name appears
// twice. With {A: kUnset, B: "1"} both old entries go and just "B=1" is added.
std::vector<std::string> child_environment(const std::map<std::string, std::string>& changes)
{
    std::vector<std::string> entries;
    for (char** e = environ; *e; e++)
    {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (changes.find(name) == changes.end())
            entries.push_back(entry);
    }
    for (const auto& change : changes)
        if (change.second != kUnset)
            entries.push_back(change.first + "=" + change.second);
    return entries;
}

// The pointers refer into `strings`, which must stay alive and unchanged until execve. The closing
// null is how execve finds the end.
std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> p;
    for (std::string& s : strings)
        p.push_back(&s[0]);
    p.push_back(nullptr);
    return p;
}

// reads both pipes until both are closed, so neither can fill up and stall the child
void drain(int out_fd, int err_fd, std::string& out, std::string& err)
{
    struct pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* sinks[2] = {&out, &err};
    int open_count = 2;
    while (open_count > 0)
    {
        // No time limit: the loop normally ends when every write end is closed, including copies
        // inherited by processes the child started.
        if (poll(fds, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; i++)
        {
            // POLLHUP can arrive without POLLIN when a pipe ends, and the read that returns 0 is
            // what closes it here.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buf[4096];
            const ssize_t n = read(fds[i].fd, buf, sizeof(buf));
            if (n > 0)
                sinks[i]->append(buf, (size_t)n);
            else if (n == 0 || errno != EINTR)
            {
                // drain owns both read ends and closes them. poll ignores a negative descriptor,
                // so the other pipe can still be waited for.
                close(fds[i].fd);
                fds[i].fd = -1;
                open_count--;
            }
        }
    }
}

} // namespace

ChildResult run_child(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                      const std::map<std::string, std::string>& env)
{
    // everything the child needs is built before the fork: after it, only
    // async-signal-safe calls are allowed in a threaded parent
    std::vector<std::string> argv_strings;
    argv_strings.push_back(program);
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<std::string> env_strings = child_environment(env);
    std::vector<char*> argv = pointers(argv_strings);
    std::vector<char*> envp = pointers(env_strings);

    int out_pipe[2];
    int err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0)
        throw std::runtime_error("pipe failed");

    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0)
    {
        // The pipe ends are closed after being copied to 1 and 2, so the program starts without
        // spare copies of them.
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        close(out_pipe[0]);
        close(out_pipe[1]);
        close(err_pipe[0]);
        close(err_pipe[1]);
        const int null_fd = open("/dev/null", O_RDONLY);
        if (null_fd >= 0)
            dup2(null_fd, 0);
        // Changing folder comes first, so a relative program path is resolved against cwd. _exit
        // skips the exit handlers and stream buffers copied from the parent; 126 and 127 follow
        // the shell's codes.
        if (chdir(cwd.c_str()) != 0)
            _exit(126);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }

    // While the parent holds a write end, drain would never see the end of that pipe.
    close(out_pipe[1]);
    close(err_pipe[1]);
    ChildResult result;
    // Must come before waitpid: a child blocked on a full pipe would never exit.
    drain(out_pipe[0], err_pipe[0], result.out, result.err);
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR)
    {
    }
    // A child ended by a signal keeps the default status of -1000.
    if (WIFEXITED(wstatus))
        result.status = WEXITSTATUS(wstatus);
    return result;
}

// mkdtemp replaces the X characters in place, so `pattern` then holds the real name. An empty
// TMPDIR counts as unset.
ScopedTempDir::ScopedTempDir()
{
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/keld-test-XXXXXX";
    if (!mkdtemp(&pattern[0]))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScopedTempDir::~ScopedTempDir()
{
    // With an error_code, a failed removal is ignored rather than thrown from the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

// Copies the old value, since the pointer from getenv may not survive setenv. had_ tells an unset
// variable from an empty one, so the destructor can restore either.
ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name)
{
    const char* old = getenv(name);
    had_ = old != nullptr;
    if (had_)
        old_ = old;
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv()
{
    if (had_)
        setenv(name_.c_str(), old_.c_str(), 1);
    else
        unsetenv(name_.c_str());
}

bool file_exists(const std::string& path)
{
    // True for folders as well as files.
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

void write_file(const std::string& path, const std::string& bytes)
{
    // A failed open also leaves the stream in a failed state, so the one check below covers
    // opening and writing.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), (std::streamsize)bytes.size());
    if (!f)
        throw std::runtime_error("cannot write " + path);
}

} // namespace keld_test
