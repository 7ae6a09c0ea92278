#include "app/startup.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>

#include <csignal>
#include <exception>

#include "app/setup.h"

namespace tarvelo {
namespace {

struct ContextThreadJob {
  const std::function<void()>* body;
  std::optional<std::string> failure;  // why the body ended abnormally
};

void* context_thread_entry(void* data) {
  auto* job = static_cast<ContextThreadJob*>(data);
  pthread_setname_np(pthread_self(), kContextThreadName);
  try {
    (*job->body)();
  } catch (const std::exception& e) {
    job->failure = e.what();
  } catch (...) {
    job->failure = "unknown error";
  }
  return nullptr;
}

}  // namespace

void retain_freed_memory() {
  mallopt(M_ARENA_MAX, 1);
  // Blocks up to the largest size served from the heap (32 MiB) stay there; freed memory is
  // trimmed from the heap's top only past 256 MiB.
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
}

void set_signal_dispositions() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGCHLD, SIG_DFL);
}

void raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

std::optional<StartupFailure> run_context_thread(const std::function<void()>& body) {
  ContextThreadJob job{&body, std::nullopt};
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return StartupFailure{kContextThreadCreateText, 1};
  pthread_t thread;
  const bool created = pthread_attr_setstacksize(&attr, kContextThreadStackBytes) == 0 &&
                       pthread_create(&thread, &attr, &context_thread_entry, &job) == 0;
  pthread_attr_destroy(&attr);
  if (!created) return StartupFailure{kContextThreadCreateText, 1};
  pthread_join(thread, nullptr);
  if (job.failure)
    return StartupFailure{"The generated application context failed during its creation: " + *job.failure,
                          kContextFailedStatus};
  return std::nullopt;
}

std::expected<void, std::string> setup_hook(AppState& state, const std::function<void()>& set_window_icon) {
  // Without the large icon the window keeps the one it was created with; nothing else depends on it.
  try {
    if (set_window_icon) set_window_icon();
  } catch (...) {
  }
  return setup_backend(state);
}

}  // namespace tarvelo
