// Clang's thread-safety annotations, so the compiler checks which lock guards which member and
// which functions expect a lock held. Empty for compilers without the analysis (gcc): they
// document there and check in the clang build, which runs with -Wthread-safety.
#pragma once

#if defined(__clang__)
#define OMBREL_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define OMBREL_THREAD_ANNOTATION(x)
#endif

#define OMBREL_CAPABILITY(name) OMBREL_THREAD_ANNOTATION(capability(name))
#define OMBREL_SCOPED_CAPABILITY OMBREL_THREAD_ANNOTATION(scoped_lockable)
#define OMBREL_GUARDED_BY(lock) OMBREL_THREAD_ANNOTATION(guarded_by(lock))
#define OMBREL_REQUIRES(...) OMBREL_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define OMBREL_EXCLUDES(...) OMBREL_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define OMBREL_ACQUIRE(...) OMBREL_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define OMBREL_RELEASE(...) OMBREL_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define OMBREL_TRY_ACQUIRE(...) OMBREL_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
