# Shared by the program's build and the host builds (tests/regfile, tools/form_compiler):
# the warning flags of our own code, and each layer's include root. Needs telmora_root,
# the source tree's top.

# Our own code builds warning-free; third-party code keeps its own flags.
add_library(telmora_warnings INTERFACE)
target_compile_options(telmora_warnings INTERFACE -Wall -Wextra -Werror=return-type)

# A layer's include root is a folder of the build tree holding one link, named after the
# layer, to its source folder: "store/regkey.h" is found only by a target that links store,
# so a layer that includes a header from above it fails to build.
#   telmora_layer(TARGET FOLDER)
function(telmora_layer target folder)
  set(root ${CMAKE_BINARY_DIR}/layers/${folder})
  if(NOT IS_SYMLINK ${root}/${folder})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${telmora_root}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()
