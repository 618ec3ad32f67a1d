# Shared settings of every target of the engine.

set(VELMORA_WARNINGS
    -Wall -Wextra -Wpedantic -Wshadow -Wdelete-non-virtual-dtor -Woverloaded-virtual
    -Wimplicit-fallthrough)

# Unity builds: a layer library is compiled as a few large sources that
# each include several of its .cpp files, so the heavy outside headers are parsed once a
# batch instead of once a file. VELMORA_UNITY_BATCH files share a source (16: compiled
# without the cache, the two heaviest layers took 0.3 and 0.45 of their file-by-file CPU
# time, 8 a little more, one batch a layer no less but in fewer, longer compiles); a file that
# cannot share one (a name of its own at file scope that another file of the target also
# defines) is listed with its reason by velmora_unity_exclude(). The debug preset builds
# file by file: an edit there recompiles one file, and each file must still include what
# it uses.
option(VELMORA_UNITY_BUILD "Compile the layers in batches of sources" ON)
set(VELMORA_UNITY_BATCH 16 CACHE STRING "Sources per unity batch")

# velmora_unity(<target>): builds the target in batches when unity builds are on.
function(velmora_unity target)
  if(VELMORA_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VELMORA_UNITY_BATCH})
  endif()
endfunction()

# velmora_unity_exclude(<reason> <source>...): compiles the sources on their own; the
# reason names what they would clash on. Call it in the folder that adds the target.
function(velmora_unity_exclude reason)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

function(velmora_target_options target)
  target_compile_options(${target} PRIVATE ${VELMORA_WARNINGS})
  if(VELMORA_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# velmora_add_layers(<table>)
# Makes one library per row of the layer table (setup/layers.txt), lowest first. A layer's
# sources are the .cpp files directly in its folders (a folder below belongs to another
# layer), except main.cpp, the entry point of an executable built on the layer. Each
# library is compiled against a folder of links to just the folders it may see, its own
# and those of the layers below it, so an #include that reaches up or sideways fails to
# build. The layers carry no include folders to their users; tests,
# benchmarks and fuzzers see the whole tree through velmora_headers.
# VELMORA_EXTERNALS_<layer> names the outside libraries a layer adds.
function(velmora_add_layers table)
  file(STRINGS ${table} rows REGEX "^[a-z]")
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${table})
  set(visible)
  set(layers)
  foreach(row IN LISTS rows)
    string(REGEX REPLACE "[ \t]+" ";" fields "${row}")
    list(POP_FRONT fields layer)
    list(POP_BACK fields lower)
    set(folders ${fields})
    set(target velmora_${layer})
    set(sources)
    foreach(folder IN LISTS folders)
      list(APPEND visible ${folder})
      file(GLOB found CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${folder}/*.cpp")
      # A folder's main.cpp is an executable's entry point, built by its own target.
      list(FILTER found EXCLUDE REGEX "/main\\.cpp$")
      list(APPEND sources ${found})
    endforeach()

    # The include folder of this layer: one link per visible folder, named as the
    # sources spell it ("platform/...", "velmora/states/...", "PocoWrapper/...").
    set(root ${CMAKE_BINARY_DIR}/layers/${layer})
    file(REMOVE_RECURSE ${root})
    foreach(folder IN LISTS visible)
      string(REGEX REPLACE "^setup/" "" name ${folder})
      get_filename_component(parent ${root}/${name} DIRECTORY)
      file(MAKE_DIRECTORY ${parent})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${name} SYMBOLIC)
    endforeach()

    set(depends ${VELMORA_EXTERNALS_${layer}})
    if(NOT lower STREQUAL "-")
      list(APPEND depends velmora_${lower})
    endif()
    if(sources)
      add_library(${target} STATIC ${sources})
      target_include_directories(${target} PRIVATE ${root})
      target_link_libraries(${target} PUBLIC ${depends})
      velmora_target_options(${target})
      velmora_unity(${target})
    else()
      # A layer with headers only so far.
      add_library(${target} INTERFACE)
      target_link_libraries(${target} INTERFACE ${depends})
    endif()
    set_property(TARGET ${target} PROPERTY VELMORA_LAYER_INCLUDE ${root})
    list(APPEND layers ${layer})
  endforeach()
  set(VELMORA_LAYERS ${layers} PARENT_SCOPE)
endfunction()

# velmora_add_header_check(<layer>)
# Compiles every header of a layer's folders (private "detail" headers included) on its
# own, against only what that layer may see, so a header that leans on what its includer happened to include first, or on
# a layer above it, fails here.
function(velmora_add_header_check layer table)
  file(STRINGS ${table} rows REGEX "^${layer}[ \t]")
  string(REGEX REPLACE "[ \t]+" ";" fields "${rows}")
  list(POP_FRONT fields)
  list(POP_BACK fields)
  get_property(root TARGET velmora_${layer} PROPERTY VELMORA_LAYER_INCLUDE)
  set(sources)
  foreach(folder IN LISTS fields)
    file(GLOB headers CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${folder}/*.h"
         "${PROJECT_SOURCE_DIR}/${folder}/detail/*.h")
    foreach(header IN LISTS headers)
      file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR}/setup ${header})
      if(relative MATCHES "^\\.\\.")
        file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${header})
      endif()
      string(MAKE_C_IDENTIFIER "${relative}" stem)
      set(source ${CMAKE_CURRENT_BINARY_DIR}/header_check/${layer}/${stem}.cpp)
      file(CONFIGURE OUTPUT ${source} CONTENT "#include \"${relative}\"\n")
      list(APPEND sources ${source})
    endforeach()
  endforeach()
  if(sources)
    add_library(header_check_${layer} OBJECT ${sources})
    # Each header on its own, never in a batch.
    set_target_properties(header_check_${layer} PROPERTIES UNITY_BUILD OFF)
    target_include_directories(header_check_${layer} PRIVATE ${root})
    # Only the outside libraries' include folders; the layer's own objects are not needed.
    target_link_libraries(header_check_${layer} PRIVATE velmora_${layer})
    velmora_target_options(header_check_${layer})
    # Parsed only: nothing is generated for a header, and the launcher leaves an empty
    # object behind so that the build sees the check done until a header changes.
    # The compiler cache keeps parse-only results too.
    set(launcher ${PROJECT_SOURCE_DIR}/cmake/syntax-only.sh)
    if(CCACHE_PROGRAM)
      list(APPEND launcher ${CCACHE_PROGRAM})
    endif()
    set_target_properties(header_check_${layer} PROPERTIES CXX_COMPILER_LAUNCHER "${launcher}")
  endif()
endfunction()

# velmora_add_test_suite(<name> FOLDERS <dir>... LAYER <layer> [DEPENDS <target>...])
# One GoogleTest executable per layer, from every .cpp in the named test folders, linked
# with the layer's test support (VELMORA_TEST_SUPPORT_<layer>, tests/CMakeLists.txt), which
# brings the layer and those below it.
function(velmora_add_test_suite name)
  cmake_parse_arguments(ARG "" "LAYER" "FOLDERS;DEPENDS" ${ARGN})
  set(sources)
  foreach(folder IN LISTS ARG_FOLDERS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${folder}/*.cpp")
    list(APPEND sources ${found})
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${VELMORA_TEST_SUPPORT_${ARG_LAYER}} velmora_${ARG_LAYER} ${ARG_DEPENDS})
  velmora_target_options(${name})
  # Every test runs in a process of its own: a suite linked as a position-independent
  # executable spends most of an empty test's start-up relocating itself (millions of
  # pointers in the sanitizers' tables of its globals), one linked at a fixed address none.
  target_link_options(${name} PRIVATE -no-pie)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "VELMORA_RESTART_COMMAND=/bin/true")
endfunction()
