# The layers of the source tree: for each directory, the directories whose
# headers its code may include, and through them what those may include in
# turn (service/ reaches platform/ through store/). README.md's "Layout" table
# states the same rules in its "may depend on" column; the test
# Layout.Includes (tests/layout/) holds every include of the layers, this list
# and that table to one another.
set(VELMORA_LAYERS platform store include com service plugin tools examples)
set(VELMORA_LAYER_DEPENDS_platform "")
set(VELMORA_LAYER_DEPENDS_store platform)
set(VELMORA_LAYER_DEPENDS_include "")
set(VELMORA_LAYER_DEPENDS_com include)
set(VELMORA_LAYER_DEPENDS_service store com)
set(VELMORA_LAYER_DEPENDS_plugin service)
set(VELMORA_LAYER_DEPENDS_tools platform store include com service plugin)
set(VELMORA_LAYER_DEPENDS_examples include)
# Code names a header by its path from the top of the tree ("store/rclist.h"),
# except the SDK's, which are named from include/ as a host names them
# ("velmora/velmora_host.h").
set(VELMORA_LAYER_ROOT_include include)

# velmora_include_root(target scope directory): lets `target` (and, for a
# PUBLIC or INTERFACE scope, whoever links it) include the headers of one
# directory of the tree by their usual names ("store/rclist.h"), and no other
# directory's: its include root in the build tree holds that directory alone,
# as a link to the source. A library gives the root of its own directory
# PUBLIC; code that includes another directory's headers links the library
# that owns them.
function(velmora_include_root target scope directory)
  set(root ${CMAKE_BINARY_DIR}/include-roots/${directory})
  if(NOT IS_SYMLINK ${root}/${directory})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${directory} ${root}/${directory} SYMBOLIC)
  endif()
  target_include_directories(${target} ${scope} ${root})
endfunction()
