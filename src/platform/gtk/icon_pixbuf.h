// The program's icon picture as a GdkPixbuf, for window icons and the tray. Main thread only.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "platform/icon.h"

namespace ombrel::platform::gtk {

// A new pixbuf holding the icon's straight-alpha RGBA pixels (the caller unrefs it), or nullptr
// when the pixel buffer does not match the icon's size.
GdkPixbuf* pixbuf_of(const Icon& icon);

}  // namespace ombrel::platform::gtk
