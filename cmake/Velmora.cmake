# Shared settings of every target of the engine.

set(VELMORA_WARNINGS
    -Wall -Wextra -Wpedantic -Wshadow -Wdelete-non-virtual-dtor -Woverloaded-virtual
    -Wimplicit-fallthrough)

function(velmora_target_options target)
  target_compile_options(${target} PRIVATE ${VELMORA_WARNINGS})
  if(VELMORA_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# velmora_add_library(<target> FOLDERS <dir>... DEPENDS <target>...)
# One library per layer. Sources are every .cpp in the named folders (and their
# subfolders); a new file joins its layer without touching this build.
function(velmora_add_library target)
  cmake_parse_arguments(ARG "" "" "FOLDERS;DEPENDS" ${ARGN})
  set(sources)
  foreach(folder IN LISTS ARG_FOLDERS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${folder}/*.cpp")
    list(APPEND sources ${found})
  endforeach()
  if(NOT sources)
    # A layer with headers only so far.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/setup ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_DEPENDS})
    return()
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/setup ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPENDS})
  velmora_target_options(${target})
endfunction()

# velmora_add_test_suite(<name> FOLDERS <dir>... DEPENDS <target>...)
# One GoogleTest executable per layer, from every .cpp in the named test folders.
function(velmora_add_test_suite name)
  cmake_parse_arguments(ARG "" "" "FOLDERS;DEPENDS" ${ARGN})
  set(sources)
  foreach(folder IN LISTS ARG_FOLDERS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${folder}/*.cpp")
    list(APPEND sources ${found})
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE velmora_test_support ${ARG_DEPENDS})
  velmora_target_options(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "VELMORA_RESTART_COMMAND=/bin/true")
endfunction()

# velmora_add_header_check(<target> FOLDERS <dir>... DEPENDS <target>...)
# Compiles every public header of the folders on its own, so a header that leans on
# what its includer happened to include first fails here instead of in a later layer.
function(velmora_add_header_check target)
  cmake_parse_arguments(ARG "" "" "FOLDERS;DEPENDS" ${ARGN})
  set(sources)
  foreach(folder IN LISTS ARG_FOLDERS)
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS "${folder}/*.h")
    foreach(header IN LISTS headers)
      file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${header})
      string(MAKE_C_IDENTIFIER "${relative}" stem)
      set(source ${CMAKE_CURRENT_BINARY_DIR}/header_check/${stem}.cpp)
      file(CONFIGURE OUTPUT ${source} CONTENT "#include \"${header}\"\n")
      list(APPEND sources ${source})
    endforeach()
  endforeach()
  if(sources)
    add_library(${target} OBJECT ${sources})
    target_link_libraries(${target} PRIVATE ${ARG_DEPENDS})
    velmora_target_options(${target})
  endif()
endfunction()
