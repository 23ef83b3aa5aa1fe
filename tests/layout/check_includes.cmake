# Holds the includes of every layer to the rules of cmake/layers.cmake, and
# those rules to README.md's "Layout" table.
#   cmake -DSOURCE_DIR=<top of the tree> -P check_includes.cmake
# Every source and header under a layer's directory may include, from the
# tree, only its own directory's headers and those of the layers it may
# depend on, directly or through them; an include is taken as naming a
# directory of the tree by its first component ("store/rclist.h", and
# "velmora/velmora_host.h" below include/). The table must list the same
# layers in the same order, each with the same directories in its "may depend
# on" column ("all of the above" for every layer before it), and every
# directory that the build descends into. Each failure names what is wrong.
cmake_minimum_required(VERSION 3.20)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<top of the tree> -P check_includes.cmake")
endif()
include(${SOURCE_DIR}/cmake/layers.cmake)

set(failures 0)
# fail(text...): one failure, its text in pieces (no semicolons: lists are
# joined beforehand).
macro(fail)
  string(CONCAT failure ${ARGV})
  message(SEND_ERROR "${failure}")
  math(EXPR failures "${failures} + 1")
endmacro()

# What each layer may include: itself and the closure of what it depends on.
foreach(layer IN LISTS VELMORA_LAYERS)
  if(NOT IS_DIRECTORY ${SOURCE_DIR}/${layer})
    fail("cmake/layers.cmake: the layer ${layer}/ is no directory of the tree")
  endif()
  set(reach ${VELMORA_LAYER_DEPENDS_${layer}})
  set(seen "")
  while(reach)
    list(POP_FRONT reach next)
    if(NOT next IN_LIST VELMORA_LAYERS)
      fail("cmake/layers.cmake: ${layer}/ depends on ${next}/, which is no layer")
    elseif(NOT next IN_LIST seen)
      list(APPEND seen ${next})
      list(APPEND reach ${VELMORA_LAYER_DEPENDS_${next}})
    endif()
  endwhile()
  if(layer IN_LIST seen)
    list(JOIN seen "/, " through)
    fail("cmake/layers.cmake: ${layer}/ depends on itself through ${through}/")
  endif()
  set(allowed_${layer} ${layer} ${seen})
endforeach()

# The directory that an included path names, or "" for a path outside the
# tree (a system or a library header).
function(named_directory path out)
  string(REGEX MATCH "^[^/]+" first "${path}")
  set(dir "")
  foreach(layer IN LISTS VELMORA_LAYERS)
    set(root ${VELMORA_LAYER_ROOT_${layer}})
    if(root AND IS_DIRECTORY ${SOURCE_DIR}/${root}/${first})
      set(dir ${layer})
    endif()
  endforeach()
  if(NOT dir AND path MATCHES "/" AND IS_DIRECTORY ${SOURCE_DIR}/${first})
    set(dir ${first})
  endif()
  set(${out} "${dir}" PARENT_SCOPE)
endfunction()

set(scanned 0)
foreach(layer IN LISTS VELMORA_LAYERS)
  file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR}
       ${SOURCE_DIR}/${layer}/*.h ${SOURCE_DIR}/${layer}/*.hpp ${SOURCE_DIR}/${layer}/*.c
       ${SOURCE_DIR}/${layer}/*.cc ${SOURCE_DIR}/${layer}/*.cpp ${SOURCE_DIR}/${layer}/*.rc
       ${SOURCE_DIR}/${layer}/*.in)
  list(JOIN allowed_${layer} "/, " allowed_text)
  foreach(file IN LISTS files)
    math(EXPR scanned "${scanned} + 1")
    file(READ ${SOURCE_DIR}/${file} text)
    # Directives only: each starts a line (an #include in a comment's text
    # is indented behind its " * " or "//").
    string(REGEX MATCHALL "\n[ \t]*#[ \t]*include[ \t]*[<\"][^>\"\n]*" directives "\n${text}")
    foreach(directive IN LISTS directives)
      string(REGEX REPLACE "^.*include[ \t]*[<\"]" "" path "${directive}")
      named_directory("${path}" dir)
      if(dir AND NOT dir IN_LIST allowed_${layer})
        fail("${file}: includes \"${path}\" of ${dir}/, "
             "but ${layer}/ may include ${allowed_text}/ only")
      endif()
    endforeach()
  endforeach()
endforeach()

# The table: the rows of README.md's "Layout" section, `dir/` | what | may depend on.
file(READ ${SOURCE_DIR}/README.md readme)
# One list element a line (the text's own semicolons and brackets mean nothing here).
string(REGEX REPLACE "[][;]" " " readme "${readme}")
string(REPLACE "\n" ";" readme_lines "${readme}")
set(in_layout OFF)
set(table_rows "")
set(table_layers "")
foreach(line IN LISTS readme_lines)
  if(line MATCHES "^## ")
    if(line STREQUAL "## Layout")
      set(in_layout ON)
    else()
      set(in_layout OFF)
    endif()
  elseif(in_layout AND line MATCHES "^\\| *`([^`/]+)/` *\\|[^|]*\\|([^|]*)\\|")
    set(dir ${CMAKE_MATCH_1})
    string(STRIP "${CMAKE_MATCH_2}" depends_text)
    list(APPEND table_rows ${dir})
    if(NOT depends_text STREQUAL "")
      if(depends_text STREQUAL "all of the above")
        set(depends ${table_layers})
      else()
        string(REGEX MATCHALL "`[^`/]+/`" depends "${depends_text}")
        list(TRANSFORM depends REPLACE "^`([^`/]+)/`$" "\\1")
      endif()
      list(APPEND table_layers ${dir})
      set(table_depends_${dir} ${depends})
    endif()
  endif()
endforeach()

if(NOT "${table_layers}" STREQUAL "${VELMORA_LAYERS}")
  list(JOIN table_layers ", " stated)
  list(JOIN VELMORA_LAYERS ", " listed)
  fail("README.md's Layout table lists the layers ${stated} (the rows with a \"may depend on\"), "
       "but cmake/layers.cmake lists ${listed}")
else()
  foreach(layer IN LISTS VELMORA_LAYERS)
    set(stated ${table_depends_${layer}})
    set(listed ${VELMORA_LAYER_DEPENDS_${layer}})
    list(SORT stated)
    list(SORT listed)
    if(NOT "${stated}" STREQUAL "${listed}")
      list(JOIN stated ", " stated)
      list(JOIN listed ", " listed)
      fail("README.md's Layout table says ${layer}/ may depend on \"${stated}\", "
           "but cmake/layers.cmake says \"${listed}\"")
    endif()
  endforeach()
endif()
file(GLOB top_entries RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
foreach(entry IN LISTS top_entries)
  if(EXISTS ${SOURCE_DIR}/${entry}/CMakeLists.txt AND NOT entry IN_LIST table_rows)
    fail("README.md's Layout table has no row for ${entry}/, a directory of the build")
  endif()
endforeach()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} failures of the layering")
endif()
list(LENGTH VELMORA_LAYERS layer_count)
message(STATUS "${scanned} files in ${layer_count} layers include only what the layout allows")
