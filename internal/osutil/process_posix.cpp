#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "osutil/process.h"

extern char** environ;

namespace orven::osutil {

const char* const kExecutableSuffix = "";
const char* const kSharedLibrarySuffix = ".so";

namespace {

std::string lowerFirst(std::string msg) {
  if (!msg.empty() && msg[0] >= 'A' && msg[0] <= 'Z') msg[0] = static_cast<char>(msg[0] - 'A' + 'a');
  return msg;
}

Error sysError(const std::string& what, int code) {
  return Error::System(what + ": " + lowerFirst(std::strerror(code)), code);
}

class FdReader : public io::Reader {
 public:
  int fd = -1;
  size_t Read(void* buf, size_t n, Error& err) override {
    for (;;) {
      ssize_t got = ::read(fd, buf, n);
      if (got >= 0) return static_cast<size_t>(got);
      if (errno == EINTR) continue;
      err = sysError("read stderr pipe", errno);
      return 0;
    }
  }
};

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

struct Cmd::Impl {
  FdReader reader;
  int pipeWrite = -1;
  pid_t pid = -1;
  bool started = false;
  bool waited = false;
  int cancelId = -1;
  // Guards `reaped`, so that a cancellation never signals a recycled process id.
  std::mutex mu;
  bool reaped = false;
};

Cmd::Cmd(Context ctx, std::string p, std::vector<std::string> a)
    : path(std::move(p)), args(std::move(a)), ctx_(std::move(ctx)), impl_(std::make_unique<Impl>()) {}

Cmd::~Cmd() {
  ctx_.Forget(impl_->cancelId);
  closeFd(impl_->reader.fd);
  closeFd(impl_->pipeWrite);
}

Expected<io::Reader*> Cmd::StderrPipe() {
  if (impl_->started) return Error("StderrPipe after the process started");
  if (impl_->reader.fd >= 0) return Error("StderrPipe already called");
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return sysError("pipe", errno);
  // With a standard stream closed at start-up an end could get number 0, 1 or 2,
  // which the child's set-up below overwrites; move it out of the way.
  for (int& fd : fds) {
    if (fd > 2) continue;
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    int code = errno;
    ::close(fd);
    fd = moved;
    if (moved < 0) {
      closeFd(fds[0]);
      closeFd(fds[1]);
      return sysError("pipe", code);
    }
  }
  impl_->reader.fd = fds[0];
  impl_->pipeWrite = fds[1];
  return static_cast<io::Reader*>(&impl_->reader);
}

Error Cmd::Start() {
  if (impl_->started) return Error("already started");
  if (ctx_.Cancelled()) return Error("context canceled");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (impl_->pipeWrite >= 0) {
    posix_spawn_file_actions_adddup2(&actions, impl_->pipeWrite, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }

  // The child starts with default signal handling and nothing blocked,
  // whatever this process has set up.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  // A bare name is looked up on PATH; anything with a slash is used as it is.
  int rc = path.find('/') == std::string::npos
               ? posix_spawnp(&pid, path.c_str(), &actions, &attr, argv.data(), environ)
               : posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The child has its own copy of the write end; ours must go, or the reader never sees the end.
  closeFd(impl_->pipeWrite);
  if (rc != 0) {
    closeFd(impl_->reader.fd);
    return sysError("fork/exec " + path, rc);
  }
  impl_->pid = pid;
  impl_->started = true;
  Impl* impl = impl_.get();
  impl_->cancelId = ctx_.OnCancel([impl] {
    std::lock_guard<std::mutex> lock(impl->mu);
    if (!impl->reaped) ::kill(impl->pid, SIGKILL);
  });
  return Error();
}

Error Cmd::Wait() {
  if (!impl_->started) return Error("not started");
  if (impl_->waited) return Error("Wait was already called");
  impl_->waited = true;

  // Wait without reaping first, so that the id stays ours until cancellation is shut off.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(impl_->pid), &info, WEXITED | WNOWAIT) != 0 &&
         errno == EINTR) {
  }
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->reaped = true;
  }
  ctx_.Forget(impl_->cancelId);
  impl_->cancelId = -1;

  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(impl_->pid, &status, 0);
  } while (got < 0 && errno == EINTR);
  closeFd(impl_->reader.fd);
  if (got < 0) return sysError("wait", errno);

  if (WIFEXITED(status)) {
    int code = WEXITSTATUS(status);
    return code == 0 ? Error() : Error(ExitStatusText(static_cast<uint32_t>(code)));
  }
  if (WIFSIGNALED(status)) {
    const char* name = ::strsignal(WTERMSIG(status));
    std::string text = "signal: " + lowerFirst(name ? name : "unknown signal");
    if (WCOREDUMP(status)) text += " (core dumped)";
    return Error(text);
  }
  return Error("wait: unexpected status " + std::to_string(status));
}

}  // namespace orven::osutil
