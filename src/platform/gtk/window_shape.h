// The X shapes of a page window, and what goes with them.
//
// A transparent window shows as it should only under a compositing manager; without one, its clear
// pixels show black. There the window takes the older form instead: a bounding shape that follows
// what its page draws, read from the web view a few times a second, with hard edges (a pixel is in
// or out). The input shape follows the bounding shape by itself, so the clear parts pass clicks in
// both forms. Drawing is clipped to the shape in force, and a repaint of the web view there holds
// only what its page changed since it last drew: what the shape clipped away then (a chat bar
// opening beside the pet) would stay black. The frame the shape was read from is kept as the
// window's backdrop and fills what a repaint leaves clear.
//
// Some window managers (fluxbox) copy the client's bounding shape to their frame but not its input
// shape: the frame then takes the clicks meant for the windows below. The window's input shape is
// copied to its frame too.
//
// Main thread only; every call here asks the X server, none blocks for more than a round trip.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <vector>

namespace ombrel::platform::gtk {

// A pixel counts as drawn from this alpha on: the antialiased rim of the pet is half in, half out.
inline constexpr std::uint8_t kDrawnAlpha = 192;

// Drawn pixels on one row: [x, x + width) at y.
struct DrawnRun {
  int x = 0, y = 0, width = 0;
  bool operator==(const DrawnRun&) const = default;
};

// The runs of drawn pixels of an image in cairo's ARGB32 form, row by row, left to right.
std::vector<DrawnRun> drawn_runs(const unsigned char* data, int stride, int width, int height);

// The widget's last frame, drawn into memory (an image surface the caller destroys): unlike the
// window's own pixels it is not clipped to the shape in force, so what the page starts drawing
// outside that shape shows here.
cairo_surface_t* frame_of(GtkWidget* widget);

// The drawn part of a frame from frame_of, in its logical pixels: a region the caller destroys.
cairo_region_t* drawn_region(cairo_surface_t* frame);

// Puts a frame from frame_of into the window's own pixels as they are, within its shape.
void put_frame(GdkWindow* window, cairo_surface_t* frame);

// A copy of a frame from frame_of in a surface made like the window's own pixels, so that painting
// from it is the X server's work alone: the caller destroys it.
cairo_surface_t* backdrop_of(GdkWindow* window, cairo_surface_t* frame);

// Paints a backdrop beneath what a window's draw has painted so far.
void paint_beneath(cairo_t* cr, cairo_surface_t* backdrop);

// Gives the window manager's frame around the top-level window, when there is one, the input shape
// the window has: `input` in the window's logical pixels, or the whole frame when null. Call after
// it changes and once the window is mapped.
void copy_input_shape_to_frame(GdkWindow* window, const cairo_region_t* input);

// The X server's time now, for requests that need one (GDK_CURRENT_TIME off X11).
guint32 server_time(GdkWindow* window);

}  // namespace ombrel::platform::gtk
