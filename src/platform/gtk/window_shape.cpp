/*
 * Reads what a widget draws and carries it over to its X window as regions, pixels and input
 * shapes. frame_of renders the widget into an image; drawn_region reduces that image to a region
 * by way of drawn_runs, while put_frame and backdrop_of copy its pixels. The image carries its
 * scale as cairo's device scale, which drawn_region and backdrop_of read back to get logical
 * sizes. Nothing is kept between calls, so the caller holds the surfaces and regions.
 */
#include "platform/gtk/window_shape.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

#include <algorithm>

namespace ombrel::platform::gtk {

// Each row alternates between skipping clear pixels and measuring drawn ones. Alphas 0, 200, 255,
// 100, 192 give two runs: x 1 with width 2, and x 4 with width 1. The stride is in bytes and may
// exceed width * 4, so rows are found through it.
std::vector<DrawnRun> drawn_runs(const unsigned char* data, int stride, int width, int height) {
  std::vector<DrawnRun> runs;
  for (int y = 0; y < height; ++y) {
    // ARGB32 is one native-endian word a pixel, alpha in its top byte.
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    int x = 0;
    while (x < width) {
      while (x < width && (row[x] >> 24) < kDrawnAlpha) ++x;
      int start = x;
      while (x < width && (row[x] >> 24) >= kDrawnAlpha) ++x;
      // Clear pixels at the end of a row leave start equal to width, and no empty run is added.
      if (x > start) runs.push_back({start, y, x - start});
    }
  }
  return runs;
}

cairo_surface_t* frame_of(GtkWidget* widget) {
  // The minimum of 1 for scale and sizes gives a widget without an allocation a valid image of at
  // least one pixel.
  int scale = std::max(1, gtk_widget_get_scale_factor(widget));
  int width = std::max(1, gtk_widget_get_allocated_width(widget));
  int height = std::max(1, gtk_widget_get_allocated_height(widget));
  // In the window's own pixels; the widget draws in its logical ones.
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width * scale, height * scale);
  // With this scale set, a 300 by 200 widget at scale 2 fills the 600 by 400 image, though it
  // draws in logical units.
  cairo_surface_set_device_scale(image, scale, scale);
  cairo_t* cr = cairo_create(image);
  gtk_widget_draw(widget, cr);
  cairo_destroy(cr);
  // Pending drawing must reach memory before drawn_region and put_frame read the pixels directly.
  cairo_surface_flush(image);
  return image;
}

cairo_region_t* drawn_region(cairo_surface_t* frame) {
  double scale_x = 1, scale_y = 1;
  cairo_surface_get_device_scale(frame, &scale_x, &scale_y);
  int scale = std::max(1, static_cast<int>(scale_x));
  auto runs = drawn_runs(cairo_image_surface_get_data(frame), cairo_image_surface_get_stride(frame),
                         cairo_image_surface_get_width(frame), cairo_image_surface_get_height(frame));
  std::vector<cairo_rectangle_int_t> rects;
  rects.reserve(runs.size());
  // To logical pixels: a logical pixel is in when any of its physical ones is.
  for (const auto& run : runs) {
    // The left edge rounds down and the right edge up. At scale 2, a run at x 3 with width 2
    // covers pixels 3 and 4, so left is 1, right is (5 + 1) / 2 = 3, and logical pixels 1 and 2
    // are in.
    int left = run.x / scale, right = (run.x + run.width + scale - 1) / scale;
    rects.push_back({left, run.y / scale, right - left, 1});
  }
  // Several physical rows can land on one logical row, rows 4 and 5 on row 2 at scale 2; the
  // region merges the overlapping rectangles.
  return cairo_region_create_rectangles(rects.data(), static_cast<int>(rects.size()));
}

void put_frame(GdkWindow* window, cairo_surface_t* frame) {
  if (!window || !GDK_IS_X11_WINDOW(window)) return;
  GdkVisual* visual = gdk_window_get_visual(window);
  // Cairo's ARGB32 is the 32-bit visual's own pixel form; any other would need converting.
  if (gdk_visual_get_depth(visual) != 32) return;
  GdkDisplay* display = gdk_window_get_display(window);
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  int width = cairo_image_surface_get_width(frame), height = cairo_image_surface_get_height(frame);
  // The XImage borrows cairo's pixels without copying them, so the frame must outlive the
  // XPutImage call.
  XImage* image = XCreateImage(xdisplay, gdk_x11_visual_get_xvisual(visual), 32, ZPixmap, 0,
                               reinterpret_cast<char*>(cairo_image_surface_get_data(frame)),
                               static_cast<unsigned>(width), static_cast<unsigned>(height), 32,
                               cairo_image_surface_get_stride(frame));
  if (!image) return;
  // The window can vanish while it is drawn to; the trap keeps that X error from ending the
  // program.
  gdk_x11_display_error_trap_push(display);
  ::Window own = GDK_WINDOW_XID(window);
  GC gc = XCreateGC(xdisplay, own, 0, nullptr);
  XPutImage(xdisplay, own, gc, image, 0, 0, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XFreeGC(xdisplay, gc);
  gdk_x11_display_error_trap_pop_ignored(display);
  // XDestroyImage would otherwise free the pixels along with the image, and cairo would free them
  // again.
  image->data = nullptr;  // cairo's
  XDestroyImage(image);
}

cairo_surface_t* backdrop_of(GdkWindow* window, cairo_surface_t* frame) {
  double scale_x = 1, scale_y = 1;
  cairo_surface_get_device_scale(frame, &scale_x, &scale_y);
  // GDK takes the size in logical pixels: a frame 800 pixels wide at scale 2 asks for 400.
  cairo_surface_t* backdrop = gdk_window_create_similar_surface(
      window, CAIRO_CONTENT_COLOR_ALPHA, static_cast<int>(cairo_image_surface_get_width(frame) / scale_x),
      static_cast<int>(cairo_image_surface_get_height(frame) / scale_y));
  cairo_t* cr = cairo_create(backdrop);
  // SOURCE replaces the target's pixels, alpha included, instead of blending the frame over them.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, frame, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  return backdrop;
}

void paint_beneath(cairo_t* cr, cairo_surface_t* backdrop) {
  cairo_save(cr);
  // DEST_OVER leaves opaque pixels as they are and fills clear ones, so this must follow the
  // window's own drawing. The restore keeps the operator from affecting what the caller paints
  // next.
  cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OVER);
  cairo_set_source_surface(cr, backdrop, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
}

void copy_input_shape_to_frame(GdkWindow* window, const cairo_region_t* input) {
  if (!window || !GDK_IS_X11_WINDOW(window)) return;
  GdkDisplay* display = gdk_window_get_display(window);
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  ::Window own = GDK_WINDOW_XID(window);
  gdk_x11_display_error_trap_push(display);
  // The frame is the window's ancestor that is a child of the root.
  ::Window frame = own, root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  // Climbs one parent at a time and stops below the root. A window that is itself a child of the
  // root leaves frame equal to own, and then there is nothing to copy to.
  while (XQueryTree(xdisplay, frame, &root, &parent, &children, &count)) {
    if (children) XFree(children);
    children = nullptr;
    if (parent == root || parent == 0) break;
    frame = parent;
  }
  int dx = 0, dy = 0;
  ::Window child = 0;
  if (frame != own && XTranslateCoordinates(xdisplay, own, frame, 0, 0, &dx, &dy, &child)) {
    if (!input) {
      // A mask of None removes the input shape, so the whole frame takes clicks again.
      XShapeCombineMask(xdisplay, frame, ShapeInput, 0, 0, None, ShapeSet);
    } else {
      int scale = gdk_window_get_scale_factor(window);
      std::vector<XRectangle> rects;
      for (int i = 0, n = cairo_region_num_rectangles(input); i < n; ++i) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(input, i, &r);
        rects.push_back({static_cast<short>(r.x * scale), static_cast<short>(r.y * scale),
                         static_cast<unsigned short>(r.width * scale), static_cast<unsigned short>(r.height * scale)});
      }
      // The rectangles are relative to the client window, so dx and dy shift them to its place
      // inside the frame. An empty region sends no rectangles, which leaves the frame with an
      // empty input shape that takes no clicks.
      XShapeCombineRectangles(xdisplay, frame, ShapeInput, dx, dy, rects.data(), static_cast<int>(rects.size()),
                              ShapeSet, Unsorted);
    }
  }
  gdk_x11_display_error_trap_pop_ignored(display);
}

guint32 server_time(GdkWindow* window) {
  if (!window || !GDK_IS_X11_WINDOW(window)) return GDK_CURRENT_TIME;
  return gdk_x11_get_server_time(window);
}

}  // namespace ombrel::platform::gtk
