#include "platform/gtk/window_shape.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ombrel::platform::gtk {
namespace {

// An image of rows drawn as text: '#' opaque, '+' just drawn enough, '-' just too faint, '.' clear.
// Each row is padded to a stride wider than the image, with opaque pixels that must never count.
struct Picture {
  int width = 0, height = 0, stride = 0;
  std::vector<unsigned char> bytes;
};

Picture picture(const std::vector<std::string>& rows) {
  Picture p;
  p.height = static_cast<int>(rows.size());
  p.width = p.height ? static_cast<int>(rows[0].size()) : 0;
  p.stride = (p.width + 3) * 4;
  p.bytes.assign(static_cast<size_t>(p.stride) * p.height, 0xff);
  for (int y = 0; y < p.height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(p.bytes.data() + static_cast<size_t>(y) * p.stride);
    for (int x = 0; x < p.width; ++x) {
      std::uint32_t alpha = rows[y][x] == '#' ? 0xff : rows[y][x] == '+' ? kDrawnAlpha
                            : rows[y][x] == '-' ? kDrawnAlpha - 1 : 0;
      row[x] = alpha << 24 | 0x102030;  // colour bytes never decide
    }
  }
  return p;
}

TEST(WindowShape, drawn_runs_are_the_pixels_opaque_enough_row_by_row) {
  struct Case {
    const char* what;
    std::vector<std::string> rows;
    std::vector<DrawnRun> runs;
  };
  const Case cases[] = {
      {"nothing drawn", {"....", "...."}, {}},
      {"a full row", {"####"}, {{0, 0, 4}}},
      {"runs touching either edge", {"##..##"}, {{0, 0, 2}, {4, 0, 2}}},
      {"the threshold: in from it, out below it", {".+-+#-"}, {{1, 0, 1}, {3, 0, 2}}},
      {"each row apart", {".##.", "#..#", "...."}, {{1, 0, 2}, {0, 1, 1}, {3, 1, 1}}},
      {"the stride's padding is not the image", {"...#"}, {{3, 0, 1}}},
  };
  for (const auto& c : cases) {
    Picture p = picture(c.rows);
    EXPECT_EQ(drawn_runs(p.bytes.data(), p.stride, p.width, p.height), c.runs) << c.what;
  }
}

TEST(WindowShape, a_frame_gives_its_drawn_region_in_logical_pixels) {
  // Two physical pixels a logical one: a logical pixel is in when any of its four is drawn.
  cairo_surface_t* frame = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 4);
  cairo_surface_set_device_scale(frame, 2, 2);
  cairo_t* cr = cairo_create(frame);
  cairo_set_source_rgba(cr, 1, 1, 1, 1);
  cairo_rectangle(cr, 0.5, 0.5, 1, 1);  // physical pixels 1..2 of rows 1..2
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_flush(frame);
  cairo_region_t* region = drawn_region(frame);
  cairo_rectangle_int_t extents;
  cairo_region_get_extents(region, &extents);
  EXPECT_EQ(extents.x, 0);
  EXPECT_EQ(extents.y, 0);
  EXPECT_EQ(extents.width, 2);
  EXPECT_EQ(extents.height, 2);
  EXPECT_EQ(cairo_region_contains_point(region, 3, 1), FALSE);
  cairo_region_destroy(region);
  cairo_surface_destroy(frame);
}

}  // namespace
}  // namespace ombrel::platform::gtk
