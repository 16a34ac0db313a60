// Runs a program as a child process in a chosen folder, with changes to the
// environment, and collects its output streams and exit status.
#ifndef KELD_TEST_KELD_CHILD_H
#define KELD_TEST_KELD_CHILD_H

#include <map>
#include <string>
#include <vector>

namespace keld_test {

struct ChildResult
{
    int status = -1000; // exit status as the shell shows it (0..255); -1000 if it did not exit normally
    std::string out;    // standard output
    std::string err;    // error stream
};

// `env` sets variables; a name mapped to "\x01unset" is removed.
extern const char kUnset[];
ChildResult run_child(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                      const std::map<std::string, std::string>& env);

// A fresh folder under the temporary folder, removed with its contents.
class ScopedTempDir
{
public:
    ScopedTempDir();
    ~ScopedTempDir();
    ScopedTempDir(const ScopedTempDir&) = delete;
    ScopedTempDir& operator=(const ScopedTempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Sets (value non-null) or removes an environment variable of this process
// until the guard goes.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    bool had_ = false;
    std::string old_;
};

bool file_exists(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

} // namespace keld_test

#endif // KELD_TEST_KELD_CHILD_H
