// Ending the process at once, for the paths that must not wait for other threads (quitting from a
// page, handing over to an updated program).
#pragma once

namespace ombrel::platform {

// Flushes standard output and standard error (no other stream: standard input's lock may be held
// by a reader for good) and ends the process with `code`; runs no destructors, since other
// threads are still running.
[[noreturn]] void exit_process_now(int code);

}  // namespace ombrel::platform
