// Desktop geometry in physical pixels: the space in which the platform reports monitor bounds,
// window positions, window sizes and move events. Logical sizes (window declarations) are turned
// into physical ones by the backend with the monitor's scale factor.
#pragma once

#include <cstdint>
#include <string>

namespace ombrel::platform {

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

struct LogicalSize {
  double width = 0;
  double height = 0;
  bool operator==(const LogicalSize&) const = default;
};

struct LogicalPosition {
  double x = 0;
  double y = 0;
  bool operator==(const LogicalPosition&) const = default;
};

// One monitor's full bounds (not its work area).
struct Monitor {
  std::string name;
  PhysicalPosition position;
  PhysicalSize size;
  double scale_factor = 1.0;
  bool operator==(const Monitor&) const = default;
};

}  // namespace ombrel::platform
