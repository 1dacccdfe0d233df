// The libzip functions the program calls, each forwarding to libzip opened on the first call
// (on_demand_library.h): libzip is not linked, so a start maps none of it, nor the compression
// and crypto libraries under it. Without libzip nothing opens: no archive, no source, an error
// whose text says why.
#include <zip.h>

#include "system/on_demand_library.h"

namespace {

constexpr const char* kNotLoaded = "libzip could not be loaded";

ombrel::platform::OnDemandLibrary& zip_library() {
  static ombrel::platform::OnDemandLibrary library(OMBREL_ZIP_SONAME);
  return library;
}

}  // namespace

#define OMBREL_ZIP_FORWARD(...) OMBREL_FORWARD_TO(zip_library(), __VA_ARGS__)

// The error record is plain data: without libzip it is filled here, and holds no text to free.
OMBREL_ZIP_FORWARD(void, zip_error_init, (zip_error_t * error), (error), void(*error = zip_error_t{}))
OMBREL_ZIP_FORWARD(void, zip_error_init_with_code, (zip_error_t * error, int code), (error, code),
                   void(*error = zip_error_t{code, 0, nullptr}))
OMBREL_ZIP_FORWARD(void, zip_error_fini, (zip_error_t * error), (error), void())
OMBREL_ZIP_FORWARD(const char*, zip_error_strerror, (zip_error_t * error), (error), kNotLoaded)

OMBREL_ZIP_FORWARD(zip_t*, zip_open, (const char* path, int flags, int* error), (path, flags, error),
                   (error ? *error = ZIP_ER_INTERNAL : 0, nullptr))
OMBREL_ZIP_FORWARD(zip_source_t*, zip_source_buffer_create,
                   (const void* data, zip_uint64_t size, int free_it, zip_error_t* error), (data, size, free_it, error),
                   nullptr)
OMBREL_ZIP_FORWARD(zip_t*, zip_open_from_source, (zip_source_t * source, int flags, zip_error_t* error),
                   (source, flags, error), nullptr)
OMBREL_ZIP_FORWARD(void, zip_source_free, (zip_source_t * source), (source), void())
OMBREL_ZIP_FORWARD(void, zip_discard, (zip_t * archive), (archive), void())
OMBREL_ZIP_FORWARD(const char*, zip_strerror, (zip_t * archive), (archive), kNotLoaded)
OMBREL_ZIP_FORWARD(zip_int64_t, zip_get_num_entries, (zip_t * archive, zip_flags_t flags), (archive, flags), -1)
OMBREL_ZIP_FORWARD(int, zip_stat_index, (zip_t * archive, zip_uint64_t index, zip_flags_t flags, zip_stat_t* st),
                   (archive, index, flags, st), -1)
OMBREL_ZIP_FORWARD(int, zip_file_get_external_attributes,
                   (zip_t * archive, zip_uint64_t index, zip_flags_t flags, zip_uint8_t* system, zip_uint32_t* attributes),
                   (archive, index, flags, system, attributes), -1)
OMBREL_ZIP_FORWARD(zip_file_t*, zip_fopen_index, (zip_t * archive, zip_uint64_t index, zip_flags_t flags),
                   (archive, index, flags), nullptr)
OMBREL_ZIP_FORWARD(zip_int64_t, zip_fread, (zip_file_t * file, void* buffer, zip_uint64_t size), (file, buffer, size),
                   -1)
OMBREL_ZIP_FORWARD(const char*, zip_file_strerror, (zip_file_t * file), (file), kNotLoaded)
OMBREL_ZIP_FORWARD(int, zip_fclose, (zip_file_t * file), (file), -1)
