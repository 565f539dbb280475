#include "mapped_file.h"

#include <setjmp.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

namespace vesko {

namespace {

// The handler that was there before ours; faults outside a guarded copy go to it.
struct sigaction g_previousBusHandler;

// Set only while this thread copies from a mapping: where to go back to, and
// the range whose faults are ours.
thread_local sigjmp_buf* volatile t_busJump = nullptr;
thread_local const char* volatile t_guardedLow = nullptr;
thread_local const char* volatile t_guardedHigh = nullptr;

void OnBusError(int signal, siginfo_t* info, void* context) {
  const char* at = static_cast<const char*>(info->si_addr);
  if (t_busJump != nullptr && at >= t_guardedLow && at < t_guardedHigh) siglongjmp(*t_busJump, 1);
  if (g_previousBusHandler.sa_flags & SA_SIGINFO) {
    g_previousBusHandler.sa_sigaction(signal, info, context);
    return;
  }
  if (g_previousBusHandler.sa_handler != SIG_DFL && g_previousBusHandler.sa_handler != SIG_IGN) {
    g_previousBusHandler.sa_handler(signal);
    return;
  }
  // Not ours: end the process as the fault would have without us.
  ::signal(SIGBUS, SIG_DFL);
  ::raise(SIGBUS);
}

void InstallBusErrorHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    // Not blocked while it runs: it leaves by a jump that restores no mask.
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &g_previousBusHandler);
  });
}

bool GuardedCopy(void* to, const char* from, std::size_t length, const char* low,
                 const char* high) {
  sigjmp_buf jump;
  if (sigsetjmp(jump, 0) != 0) {
    t_busJump = nullptr;
    return false;
  }
  t_guardedLow = low;
  t_guardedHigh = high;
  t_busJump = &jump;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(to, from, length);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  t_busJump = nullptr;
  return true;
}

}  // namespace

void MappedFile::Release() {
  if (bytes_ != nullptr) FileUnmap(bytes_, size_);
  bytes_ = nullptr;
  size_ = 0;
  refreshed_ = false;
  copiedUpTo_ = 0;
}

StatusCode MappedFile::Refresh(FileHandle file) {
  std::int32_t length = 0;
  if (StatusCode status = FileLength(file, length)) return status;
  copiedUpTo_ = 0;
  if (refreshed_ && static_cast<std::uint32_t>(length) == size_) return kOk;
  Release();
  if (length > 0) {
    const char* at = nullptr;
    if (StatusCode status = FileMap(file, static_cast<std::uint32_t>(length), at)) return status;
    InstallBusErrorHandler();
    bytes_ = at;
    size_ = static_cast<std::uint32_t>(length);
  }
  refreshed_ = true;
  return kOk;
}

StatusCode MappedFile::Copy(std::uint32_t offset, void* to, std::uint32_t length) {
  if (length == 0) return kOk;
  if (offset > size_ || length > size_ - offset) return kReadError;
  if (!GuardedCopy(to, bytes_ + offset, length, bytes_, bytes_ + size_)) return kReadError;
  copiedUpTo_ = std::max(copiedUpTo_, offset + length);
  return kOk;
}

StatusCode MappedFile::Verify(FileHandle file) const {
  if (copiedUpTo_ == 0) return kOk;
  std::int32_t length = 0;
  if (StatusCode status = FileLength(file, length)) return status;
  return static_cast<std::uint32_t>(length) < copiedUpTo_ ? kReadError : kOk;
}

}  // namespace vesko
