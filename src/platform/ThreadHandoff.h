#pragma once

// Threads hand work to each other through Qt's event queue (the transfer thread and the
// clients' thread, the join's thread and the main thread), whose lock ThreadSanitizer cannot
// see (Qt is not built with it), so it would take everything handed over for a race. In a
// ThreadSanitizer build a THandOff captured by the lambda that is posted tells it: the lambda
// is released when it is moved into the queued event, and acquired by Take, the lambda's
// first statement. Elsewhere it does nothing.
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
#endif

// Capture it last (init-captures are moved in their order), and call Take first: it reads
// no capture before it, which would be a read before the acquire.
class THandOff {
public:
    THandOff() { Release(); }
    THandOff(const THandOff&) { Release(); }
    THandOff(THandOff&&) noexcept { Release(); }
    THandOff& operator=(const THandOff&) = delete;
    void Take() const {
#ifdef ZARVO_TSAN
        __tsan_acquire(&token_);
#endif
    }

private:
    static void Release() {
#ifdef ZARVO_TSAN
        __tsan_release(&token_);
#endif
    }
    // One token for every hand-over: an event sees all that was handed over before it.
    static inline char token_ = 0;
};
