# The layers, enforced by the build: codec <- document (the text and its
# rewrite) and save (the safe replacement of a file, over errors and
# signals) <- rewrite (the command over many files) <- command <- the windows
# and zorvane-cli, with platform under them all. A target's sources
# include headers by their folder ("codec/utf8.h"), and a target exposes only
# its own folder: its include root, in the build folder, holds a link to that
# folder and nothing else. So "rewrite/rewrite.h" resolves for what links
# zorvane_rewrite, and an include that reaches a layer above fails to build.
function(zorvane_expose_headers target folder)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  cmake_path(GET folder PARENT_PATH parent)
  file(MAKE_DIRECTORY ${root}/${parent})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    target_include_directories(${target} PRIVATE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()
