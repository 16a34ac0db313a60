// Child processes on Windows: CreateProcessW with a hidden window, the standard
// input and output on NUL and the error stream through a pipe.
#include <windows.h>

#include <mutex>
#include <vector>

#include "osutil/process.h"
#include "osutil/win32_text.h"

namespace orven::osutil {

// Callers elsewhere can append these to build file names in the Windows form.
const char* const kExecutableSuffix = ".exe";
const char* const kSharedLibrarySuffix = ".dll";

namespace {

// The text and the number travel together: code 5 for "open NUL" is passed on as 5, with the
// system's wording after "open NUL: ".
Error winError(const std::string& what, DWORD code) {
  return Error::System(what + ": " + win32::SystemMessage(code), static_cast<int>(code));
}

// Read returns 0 both at the end of the stream and on a failure, and only `err` tells the two
// apart. The handle is not closed here; Cmd does that.
class HandleReader : public io::Reader {
 public:
  HANDLE handle = nullptr;
  size_t Read(void* buf, size_t n, Error& err) override {
    // ReadFile counts in a 32-bit DWORD, so a larger request is cut down instead of wrapping; the
    // caller then gets a short read.
    DWORD want = n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(n);
    DWORD got = 0;
    if (ReadFile(handle, buf, want, &got, nullptr)) return got;
    DWORD code = GetLastError();
    // The writer closed its end: the stream is over.
    if (code == ERROR_BROKEN_PIPE) return 0;
    err = winError("read stderr pipe", code);
    return 0;
  }
};

// Sets the caller's variable to null, so closing the same field again does nothing. Start, Wait
// and the destructor rely on this when they close what another has already closed.
void closeHandle(HANDLE& h) {
  if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  h = nullptr;
}

}  // namespace

struct Cmd::Impl {
  HandleReader reader;
  HANDLE pipeWrite = nullptr;
  HANDLE process = nullptr;
  bool started = false;
  bool waited = false;
  // Stays -1 while no cancel callback is registered.
  int cancelId = -1;
  // Guards `process`, so that a cancellation never uses a closed handle.
  std::mutex mu;
};

Cmd::Cmd(Context ctx, std::string p, std::vector<std::string> a)
    : path(std::move(p)), args(std::move(a)), ctx_(std::move(ctx)), impl_(std::make_unique<Impl>()) {}

// The callback registered by Start holds a bare pointer to Impl, so it is forgotten before
// anything is torn down. Closing the process handle does not end a child that is still running.
Cmd::~Cmd() {
  ctx_.Forget(impl_->cancelId);
  closeHandle(impl_->reader.handle);
  closeHandle(impl_->pipeWrite);
  std::lock_guard<std::mutex> lock(impl_->mu);
  closeHandle(impl_->process);
}

// Works once, and only before Start, because the child receives its error handle at creation. The
// returned reader belongs to this Cmd and loses its handle in Wait.
Expected<io::Reader*> Cmd::StderrPipe() {
  if (impl_->started) return Error("StderrPipe after the process started");
  if (impl_->reader.handle != nullptr) return Error("StderrPipe already called");
  SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) return winError("pipe", GetLastError());
  // Only the child's end may be inherited.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  impl_->reader.handle = readEnd;
  impl_->pipeWrite = writeEnd;
  return static_cast<io::Reader*>(&impl_->reader);
}

Error Cmd::Start() {
  if (impl_->started) return Error("already started");
  if (ctx_.Cancelled()) return Error("context canceled");

  SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &sa, OPEN_EXISTING, 0, nullptr);
  if (nul == INVALID_HANDLE_VALUE) {
    closeHandle(impl_->pipeWrite);
    return winError("open NUL", GetLastError());
  }
  HANDLE errHandle = impl_->pipeWrite != nullptr ? impl_->pipeWrite : nul;

  // Hand the child exactly these handles, not every inheritable one of this process.
  HANDLE inherit[2] = {nul, errHandle};
  // Without a pipe both entries are the NUL handle, so a count of 1 keeps the same handle from
  // being listed twice.
  DWORD inheritCount = errHandle == nul ? 1 : 2;
  SIZE_T listSize = 0;
  // This first call is expected to fail; it only reports in listSize how many bytes the list
  // needs.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
  // The attribute list lives in this buffer and refers to `inherit` by address, so both must
  // outlast CreateProcessW.
  std::vector<char> listBuf(listSize);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listBuf.data());
  bool haveList = InitializeProcThreadAttributeList(list, 1, 0, &listSize) &&
                  UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit,
                                            inheritCount * sizeof(HANDLE), nullptr, nullptr);

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof(si);
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = nul;
  si.StartupInfo.hStdOutput = nul;
  si.StartupInfo.hStdError = errHandle;
  DWORD flags = 0;
  if (sysProcAttr) {
    if (sysProcAttr->hideWindow) {
      si.StartupInfo.dwFlags |= STARTF_USESHOWWINDOW;
      si.StartupInfo.wShowWindow = SW_HIDE;
    }
    flags = sysProcAttr->creationFlags;
  }
  if (haveList) {
    si.lpAttributeList = list;
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }

  std::vector<std::string> argv;
  argv.push_back(path);
  argv.insert(argv.end(), args.begin(), args.end());
  std::wstring cmdline = win32::Widen(WindowsCommandLine(argv));
  std::wstring app = win32::Widen(path);

  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into the command line, hence the mutable buffer. The null environment
  // and directory mean that the child takes over those of this process.
  BOOL ok = CreateProcessW(app.c_str(), cmdline.data(), nullptr, nullptr, TRUE, flags, nullptr,
                           nullptr, &si.StartupInfo, &pi);
  // Read the error at once, since the cleanup calls below can overwrite it.
  DWORD code = ok ? 0 : GetLastError();
  if (haveList) DeleteProcThreadAttributeList(list);
  closeHandle(nul);
  // The child has its own copy of the write end; ours must go, or the reader never sees the end.
  closeHandle(impl_->pipeWrite);
  if (!ok) {
    // With both pipe ends back to null and `started` still false, the Cmd is as it was before
    // StderrPipe.
    closeHandle(impl_->reader.handle);
    return winError("fork/exec " + path, code);
  }
  CloseHandle(pi.hThread);
  impl_->process = pi.hProcess;
  impl_->started = true;
  Impl* impl = impl_.get();
  impl_->cancelId = ctx_.OnCancel([impl] {
    std::lock_guard<std::mutex> lock(impl->mu);
    // The handle is null once Wait has closed it, so a late cancellation does nothing. Exit code 1
    // makes Wait report an error for a killed child.
    if (impl->process != nullptr) TerminateProcess(impl->process, 1);
  });
  return Error();
}

Error Cmd::Wait() {
  if (!impl_->started) return Error("not started");
  if (impl_->waited) return Error("Wait was already called");
  impl_->waited = true;

  DWORD exitCode = 0;
  // The lock is not held while waiting: a cancellation needs it to terminate the process, and that
  // is what ends this wait early.
  bool waitedOk = WaitForSingleObject(impl_->process, INFINITE) == WAIT_OBJECT_0 &&
                  GetExitCodeProcess(impl_->process, &exitCode);
  DWORD code = waitedOk ? 0 : GetLastError();
  ctx_.Forget(impl_->cancelId);
  impl_->cancelId = -1;
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    closeHandle(impl_->process);
  }
  closeHandle(impl_->reader.handle);
  if (!waitedOk) return winError("wait", code);
  return exitCode == 0 ? Error() : Error(ExitStatusText(exitCode));
}

}  // namespace orven::osutil
