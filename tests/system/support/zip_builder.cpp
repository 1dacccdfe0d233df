/*
 * Builds a zip archive in a temporary folder with libzip and answers its bytes. Any failure prints
 * a reason and aborts.
 */
#include "system/support/zip_builder.h"

#include <sys/stat.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>

#include "base/temp_folder.h"
#include "system/support/files.h"

namespace ombrel::testing {
namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "make_zip: %s\n", what);
  std::abort();
}

}  // namespace

std::string make_zip(const std::vector<ZipEntry>& entries) {
  TempFolder folder;
  const auto path = folder.path() / "archive.zip";
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_EXCL, &error);
  if (!archive) fail("zip_open");
  for (const auto& e : entries) {
    zip_int64_t index;
    unsigned type = S_IFREG;
    if (e.kind == ZipEntry::Kind::folder) {
      index = zip_dir_add(archive, e.name.c_str(), ZIP_FL_ENC_UTF_8);
      type = S_IFDIR;
    } else {
      // The 0 leaves the buffer with the caller, and libzip reads it only in zip_close, so the
      // entries must stay unchanged until then.
      zip_source_t* source = zip_source_buffer(archive, e.data.data(), e.data.size(), 0);
      if (!source) fail("zip_source_buffer");
      index = zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_UTF_8);
      // The archive takes over the source only when adding succeeds.
      if (index < 0) zip_source_free(source);
      if (e.kind == ZipEntry::Kind::link) type = S_IFLNK;
    }
    if (index < 0) fail(zip_strerror(archive));
    // The Unix mode sits in the upper 16 bits: a file with 0644 is octal 100644, or 81A4 hex,
    // stored as 81A40000.
    if (zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                         static_cast<zip_uint32_t>(type | e.mode) << 16) != 0)
      fail(zip_strerror(archive));
  }
  // The file is written here, so it can be read only afterwards.
  if (zip_close(archive) != 0) fail("zip_close");
  return read_file(path);
}

}  // namespace ombrel::testing
