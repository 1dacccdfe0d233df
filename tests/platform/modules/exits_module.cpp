// A module whose code runs as soon as it is mapped: its constructor ends the process with 42, so a
// program that loads it shows it by its exit code.
#include <unistd.h>

__attribute__((constructor)) static void end_at_once() { _exit(42); }
