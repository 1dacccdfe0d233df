// The entry of the desktop backend's loadable module; everything else in the module stays hidden.
#include "platform/gtk/gtk_app.h"

extern "C" __attribute__((visibility("default"))) ombrel::platform::gtk::MakeGtkApp ombrel_make_gtk_app;

extern "C" ombrel::Result<std::unique_ptr<ombrel::platform::App>> ombrel_make_gtk_app(
    ombrel::platform::AppConfig config, ombrel::platform::AppHooks hooks,
    ombrel::platform::PlatformOptions options, ombrel::platform::gtk::GtkOptions gtk_options) {
  return ombrel::platform::gtk::make_gtk_app(std::move(config), std::move(hooks), std::move(options),
                                             gtk_options);
}
