// Where the program's own local runtime listens: 127.0.0.1 at kLocalBrainPort, or at the port an
// environment variable gives (end-to-end tests run it where nothing else listens). Pure; any
// thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ombrel::brain {

inline constexpr std::uint16_t kLocalBrainPort = 9421;
// The environment variable that moves the local runtime to another port, so that an end-to-end
// test runs on one where nothing else listens.
inline constexpr const char* kLocalBrainPortVariable = "OMBREL_LOCAL_BRAIN_PORT";

// kLocalBrainPort, or the port in kLocalBrainPortVariable when that holds one (1 to 65535).
std::uint16_t local_brain_port();
// "http://127.0.0.1:PORT/v1" at local_brain_port().
std::string local_brain_url();
// Whether the URL is on the local runtime's server: 127.0.0.1 or localhost at local_brain_port().
bool is_local_brain_url(std::string_view url);

}  // namespace ombrel::brain
