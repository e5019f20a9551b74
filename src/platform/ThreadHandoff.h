#pragma once

// Threads hand work to each other through Qt's event queue (the transfer thread and the
// clients' thread, the join's thread and the main thread), whose lock ThreadSanitizer cannot
// see (Qt is not built with it), so it would take everything handed over for a race. In a
// ThreadSanitizer build each hand-over is told to it: HandOver before the event is posted,
// TakeOver when it runs, on the same token (the object the event is about). Elsewhere both
// are nothing.
#if defined(__SANITIZE_THREAD__)
#define ZARVO_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZARVO_TSAN 1
#endif
#endif

#ifdef ZARVO_TSAN
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
inline void HandOver(const void* token) { __tsan_release(const_cast<void*>(token)); }
inline void TakeOver(const void* token) { __tsan_acquire(const_cast<void*>(token)); }
#else
inline void HandOver(const void*) {}
inline void TakeOver(const void*) {}
#endif
