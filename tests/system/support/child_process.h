// Running programs from tests: by argument vector, never through a shell.
#pragma once

#include <string>
#include <vector>

namespace ombrel::testing {

// Runs argv[0] (looked up on PATH) to its end with standard input and output on /dev/null; answers its exit
// status, or -1 when it could not start or ended by a signal.
int run_program(const std::vector<std::string>& argv);

// Waits for any child of this process to end and answers its exit status (-1 as above).
int wait_for_any_child();

}  // namespace ombrel::testing
