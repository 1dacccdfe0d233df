// IdleActivity: input counters made from readings of the display server's idle time, for servers
// that do not report input events themselves. The idle time cannot tell keys from the pointer,
// so all input counts as the pointer's.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/app.h"

namespace ombrel::platform {

class IdleActivity {
 public:
  // One reading at now (ms on a monotonic clock): the server saw no input for idle ms. Input came
  // since the previous reading when the idle time is shorter than the time between the two.
  InputActivity read(std::uint64_t now, std::uint64_t idle);

 private:
  std::optional<std::uint64_t> last_reading_;
  InputActivity counts_;
};

}  // namespace ombrel::platform
