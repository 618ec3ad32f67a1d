# The media of an author's project are assembled again whenever a file or folder under its
# DU and text folders is added, removed or renamed, also when no file is newer than the
# media (cmake -P): Hello's DU folders and texts copied into a scratch folder, the project
# tests/media/project configured and built, and each change followed by a build.
#   SOURCE_DIR    the checkout
#   WORK          a scratch folder of the test's own (made anew)
#   LAUNCHER, ENGINE, ACTION_CHECK, MEDIA_CHECK   the built launcher, engine, its start-up
#                 check and the media check
#   GENERATOR     the CMake generator of the build
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")
set(author "${WORK}/hello")
file(COPY "${SOURCE_DIR}/samples/hello/dunit" "${SOURCE_DIR}/samples/hello/texts" DESTINATION "${author}")
set(build "${WORK}/build")
set(media "${build}/authored_media")
set(app "hello.app-1.0-core-nu")

function(run what expect_success)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(output "${output}" PARENT_SCOPE)
  if(expect_success AND NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed:\n${output}")
  elseif(NOT expect_success AND status EQUAL 0)
    message(FATAL_ERROR "${what} did not fail:\n${output}")
  endif()
endfunction()

function(build what expect_success)
  run("${what}" ${expect_success} "${CMAKE_COMMAND}" --build "${build}" --target authored_media)
  set(output "${output}" PARENT_SCOPE)
endfunction()

function(expect_in_media path present why)
  if(present AND NOT EXISTS "${media}/${path}")
    message(FATAL_ERROR "${why}: the media lack ${path}")
  elseif(NOT present AND EXISTS "${media}/${path}")
    message(FATAL_ERROR "${why}: the media still hold ${path}")
  endif()
endfunction()

# A file whose time is older than any build: a copy that kept its time, a file moved in.
function(add_old_file path)
  file(WRITE "${path}" "added\n")
  execute_process(COMMAND touch -d "2001-01-01" "${path}")
endfunction()

run("configuring the project" TRUE "${CMAKE_COMMAND}" -S "${SOURCE_DIR}/tests/media/project" -B "${build}"
    -G "${GENERATOR}" "-DVELMORA_SOURCE_DIR=${SOURCE_DIR}" "-DAUTHOR_DIR=${author}" "-DVELMORA_ENGINE=${ENGINE}"
    "-DVELMORA_LAUNCHER=${LAUNCHER}"
    "-DVELMORA_ACTION_CHECK=${ACTION_CHECK}" "-DVELMORA_MEDIA_CHECK=${MEDIA_CHECK}")
build("the first build" TRUE)
expect_in_media("dunit/${app}/payload/hello.txt" TRUE "the first build")

add_old_file("${author}/dunit/${app}/payload/old.txt")
build("a build after a file was added" TRUE)
expect_in_media("dunit/${app}/payload/old.txt" TRUE "a file added")

file(REMOVE "${author}/dunit/${app}/payload/old.txt")
build("a build after a file was removed" TRUE)
expect_in_media("dunit/${app}/payload/old.txt" FALSE "a file removed")

file(RENAME "${author}/dunit/${app}/payload" "${author}/dunit/${app}/files")
build("a build after a folder was renamed" TRUE)
expect_in_media("dunit/${app}/files/hello.txt" TRUE "a folder renamed")
expect_in_media("dunit/${app}/payload" FALSE "a folder renamed")

file(MAKE_DIRECTORY "${author}/dunit/${app}/empty")
build("a build after an empty folder was added" TRUE)
expect_in_media("dunit/${app}/empty" TRUE "an empty folder added")

# A DU folder renamed to a name that is not its id is refused by the next build.
file(RENAME "${author}/dunit/${app}" "${author}/dunit/hello.ap-1.0-core-nu")
build("a build after a DU folder was misnamed" FALSE)
string(REGEX REPLACE "[ \n]+" " " flat "${output}")
if(NOT flat MATCHES "the DU folder [^ ]*/hello.ap-1.0-core-nu must be named after its id in lower case: ${app}")
  message(FATAL_ERROR "a misnamed DU folder was not refused by its name:\n${output}")
endif()
file(RENAME "${author}/dunit/hello.ap-1.0-core-nu" "${author}/dunit/${app}")
build("a build after the DU folder was named again" TRUE)
expect_in_media("dunit/${app}/files/hello.txt" TRUE "the DU folder named again")

file(REMOVE_RECURSE "${WORK}")
