// A raw RGBA picture (8 bits per channel, straight alpha), as window and tray icons take it.
#pragma once

#include <cstdint>
#include <vector>

namespace ombrel::platform {

struct Icon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<unsigned char> rgba;  // width * height * 4 bytes
  bool operator==(const Icon&) const = default;
};

}  // namespace ombrel::platform
