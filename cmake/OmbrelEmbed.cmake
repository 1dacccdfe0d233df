# ombrel_embed_files(TARGET FUNCTION name [TREE folder] [FILES /url/path=file ...])
#
# Compiles the named files into TARGET as a sorted table of EmbeddedFile (src/config/embedded_file.h)
# answered by `ombrel::config::name()`. TREE adds every file under the folder (hidden ones left out)
# at "/" + its path inside the folder; the glob is re-checked at every build, so a new page needs no
# change here. FILES adds single files at the given URL paths. A changed file rebuilds the table.
function(ombrel_embed_files target)
  cmake_parse_arguments(ARG "" "FUNCTION;TREE" "FILES" ${ARGN})
  if(NOT TARGET ombrel_generate_embedded_files)
    add_executable(ombrel_generate_embedded_files
      ${PROJECT_SOURCE_DIR}/src/config/embed/generate_embedded_files.cpp)
  endif()

  set(lines "")
  set(inputs "")
  if(ARG_TREE)
    file(GLOB_RECURSE tree_files CONFIGURE_DEPENDS RELATIVE ${ARG_TREE} ${ARG_TREE}/*)
    list(SORT tree_files)
    foreach(rel IN LISTS tree_files)
      if(rel MATCHES "(^|/)\\.")
        continue()
      endif()
      string(APPEND lines "/${rel}\t${ARG_TREE}/${rel}\n")
      list(APPEND inputs ${ARG_TREE}/${rel})
    endforeach()
  endif()
  foreach(pair IN LISTS ARG_FILES)
    string(FIND "${pair}" "=" eq)
    string(SUBSTRING "${pair}" 0 ${eq} url)
    math(EXPR from "${eq} + 1")
    string(SUBSTRING "${pair}" ${from} -1 file)
    if(NOT EXISTS ${file})
      message(FATAL_ERROR "${file} is missing (for ${url}): run scripts/setup.sh")
    endif()
    string(APPEND lines "${url}\t${file}\n")
    list(APPEND inputs ${file})
  endforeach()

  set(dir ${CMAKE_CURRENT_BINARY_DIR}/embedded)
  set(list_file ${dir}/${ARG_FUNCTION}.list)
  set(out_cpp ${dir}/${ARG_FUNCTION}.cpp)
  file(GENERATE OUTPUT ${list_file} CONTENT "${lines}")
  add_custom_command(
    OUTPUT ${out_cpp}
    COMMAND ombrel_generate_embedded_files ${out_cpp} ${ARG_FUNCTION} ${list_file}
    DEPENDS ombrel_generate_embedded_files ${list_file} ${inputs}
    COMMENT "Embedding files for ${ARG_FUNCTION}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out_cpp})
endfunction()
