# Every outside library the native side links, found once for all modules.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
find_package(CURL REQUIRED)
find_package(Boost 1.74 REQUIRED)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
# libcurl and libzip, with the TLS, compression and other libraries under them, are opened on
# their first use (system/on_demand_library.h), not linked, so a start maps none of them. The
# *_on_demand targets give their headers; OMBREL_CURL_SONAME and OMBREL_ZIP_SONAME the names the
# loader finds them by.
function(ombrel_soname var file)
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${file} OUTPUT_VARIABLE dump ERROR_QUIET)
  if(NOT dump MATCHES "SONAME +([^ \n]+)")
    message(FATAL_ERROR "no SONAME in ${file}")
  endif()
  set(${var} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()
get_target_property(curl_file CURL::libcurl LOCATION)
ombrel_soname(OMBREL_CURL_SONAME ${curl_file})
list(GET LIBZIP_LINK_LIBRARIES 0 zip_file)
ombrel_soname(OMBREL_ZIP_SONAME ${zip_file})
add_library(ombrel_curl_on_demand INTERFACE)
target_include_directories(ombrel_curl_on_demand INTERFACE $<TARGET_PROPERTY:CURL::libcurl,INTERFACE_INCLUDE_DIRECTORIES>)
target_link_libraries(ombrel_curl_on_demand INTERFACE ${CMAKE_DL_LIBS})
add_library(ombrel_zip_on_demand INTERFACE)
target_include_directories(ombrel_zip_on_demand INTERFACE $<TARGET_PROPERTY:PkgConfig::LIBZIP,INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_options(ombrel_zip_on_demand INTERFACE $<TARGET_PROPERTY:PkgConfig::LIBZIP,INTERFACE_COMPILE_OPTIONS>)
target_link_libraries(ombrel_zip_on_demand INTERFACE ${CMAKE_DL_LIBS})
# Readers of the coding agents' own configuration files (TOML, YAML), to check edits of them.
find_package(tomlplusplus 3 REQUIRED)
find_package(yaml-cpp 0.7 REQUIRED)
# The desktop backend of the platform layer; nothing outside src/platform links these.
pkg_check_modules(GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(APPINDICATOR REQUIRED IMPORTED_TARGET ayatana-appindicator3-0.1)
# The desktop backend's questions to the X server: the pointer, raw input, idle time, windows,
# and the shapes of its own windows (xext).
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11 xi xscrnsaver xext)
