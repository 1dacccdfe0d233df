/*
 * Keeps the log-in start as a single desktop file: enabling writes it, disabling removes it, and
 * the query looks for its name. The text is built and checked before the file is touched, so a
 * refused path leaves an existing entry as it was.
 */
#include "system/autostart_entry.h"

#include <system_error>

#include "base/atomic_file.h"

namespace ombrel::platform {
namespace fs = std::filesystem;

namespace {

// The bytes are read as unsigned because, where char is signed, UTF-8 bytes from 0x80 up would be
// negative and count as below 0x20. A line feed must be refused since it would begin a new line in
// the entry.
bool has_control_character(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

// One argument of an Exec key: quoted, with the characters the quoting reserves escaped, then
// '%' doubled (field codes) and '\' doubled again (the string escapes of every value).
std::string exec_argument(std::string_view argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  // This pass must come second, as it also doubles the backslashes added above: a$b% is first
  // "a\$b%" and then "a\\$b%%", and a single backslash in the path ends up as four.
  std::string value;
  for (char c : quoted) {
    if (c == '%') value += "%%";
    else if (c == '\\') value += "\\\\";
    else value += c;
  }
  return value;
}

}  // namespace

Result<std::string> autostart_entry_text(std::string_view name, const fs::path& executable) {
  const std::string& path = executable.native();
  if (!executable.is_absolute()) return make_error("the program's path is not absolute: " + path);
  if (has_control_character(path) || has_control_character(name))
    return make_error("the program's path cannot be written into an autostart entry");
  std::string text = "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Name=" + std::string(name) + "\n";
  text += "Exec=" + exec_argument(path) + "\n";
  text += "Terminal=false\n";
  text += "X-GNOME-Autostart-enabled=true\n";
  return text;
}

fs::path AutostartEntry::file() const { return config_home / "autostart" / (identifier + ".desktop"); }

Result<bool> AutostartEntry::is_enabled() const {
  std::error_code ec;
  // The link itself is examined, not its target, so a dangling link under this name still counts
  // as enabled. A missing file can set ec too, hence the exception below.
  auto status = fs::symlink_status(file(), ec);
  if (ec && ec != std::errc::no_such_file_or_directory)
    return make_error("cannot read " + file().string() + ": " + ec.message());
  return fs::exists(status);
}

Status AutostartEntry::enable() const {
  auto text = OMBREL_TRY(autostart_entry_text(name, executable));
  return replace_file_atomically(file(), text);
}

Status AutostartEntry::disable() const {
  std::error_code ec;
  // For a missing file, remove returns false and leaves ec clear, so disabling twice succeeds.
  fs::remove(file(), ec);
  if (ec) return make_error("cannot remove " + file().string() + ": " + ec.message());
  return {};
}

Result<fs::path> current_executable() {
  std::error_code ec;
  fs::path path = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return make_error("cannot name the program's file: " + ec.message());
  return path;
}

}  // namespace ombrel::platform
