#include "support/thread_census.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sys/types.h>

#include <atomic>
#include <cstdarg>

namespace {
std::atomic<std::uint64_t> g_threadsStarted{0};
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define LINKO_CENSUS_SANITIZER_RUNTIME 1
#endif
#endif

#ifdef LINKO_CENSUS_SANITIZER_RUNTIME
// The sanitizer runtime linked into the program keeps its own pthread_create under this name (the public name
// is its weak alias, which the definition below takes over).
extern "C" int __interceptor_pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
#endif

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
  g_threadsStarted.fetch_add(1, std::memory_order_relaxed);
#ifdef LINKO_CENSUS_SANITIZER_RUNTIME
  return __interceptor_pthread_create(thread, attr, start, arg);
#else
  using CreateFn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const CreateFn next = reinterpret_cast<CreateFn>(dlsym(RTLD_NEXT, "pthread_create"));
  return next(thread, attr, start, arg);
#endif
}

namespace linko_test {

std::uint64_t threadsStarted() { return g_threadsStarted.load(std::memory_order_relaxed); }

}  // namespace linko_test

// Under the thread sanitizer, child processes started by Qt (QProcess, through clone() with CLONE_PIDFD) stop
// the clang runtime at a CHECK in its clone() interceptor. The test programs forward clone() straight to the C
// library instead, as the gcc runtime does: the child only runs until it calls exec.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...) {
  va_list ap;
  va_start(ap, arg);
  pid_t* parentTid = va_arg(ap, pid_t*);
  void* tls = va_arg(ap, void*);
  pid_t* childTid = va_arg(ap, pid_t*);
  va_end(ap);
  using CloneFn = int (*)(int (*)(void*), void*, int, void*, ...);
  static const CloneFn libcClone = reinterpret_cast<CloneFn>(dlsym(RTLD_NEXT, "clone"));
  return libcClone(fn, stack, flags, arg, parentTid, tls, childTid);
}
#endif
#endif
