# Media assembled under umask 002 from sources and built files its group may write (as a
# build under that umask makes them) hold nothing writable by its group or by others, and
# pass the media check: the engine would refuse such code and copies.
#   SOURCE_DIR    the checkout
#   WORK          a scratch folder of the test's own (made anew)
#   MEDIA_SCRIPT, MEDIA_FILES   velmora_add_media's assembly and its launcher and engine files
#   ENGINE, ACTION_CHECK, MEDIA_CHECK   the built engine, its start-up check and the media
#                 check
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")
set(sources "${WORK}/sources")
file(COPY "${SOURCE_DIR}/samples/hello/dunit" "${SOURCE_DIR}/samples/hello/texts" "${MEDIA_FILES}"
     "${ENGINE}" "${ACTION_CHECK}" DESTINATION "${sources}")
get_filename_component(media_files_name "${MEDIA_FILES}" NAME)
get_filename_component(engine_name "${ENGINE}" NAME)
get_filename_component(action_check_name "${ACTION_CHECK}" NAME)
execute_process(COMMAND chmod -R g+w "${sources}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot make the sources writable by their group")
endif()

set(media "${WORK}/media")
execute_process(
  COMMAND sh -c "umask 002 && exec \"$@\"" sh "${CMAKE_COMMAND}" "-DDESTINATION=${media}"
          "-DMEDIA_FILES=${sources}/${media_files_name}" "-DDUS=${sources}/dunit" "-DTEXTS=${sources}/texts"
          "-DENGINE=${sources}/${engine_name}" "-DACTION_CHECK=${sources}/${action_check_name}"
          "-DMEDIA_CHECK=${MEDIA_CHECK}" -P "${MEDIA_SCRIPT}"
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the media were not assembled under umask 002:\n${output}")
endif()
execute_process(COMMAND find "${media}" -perm /022 OUTPUT_VARIABLE writable)
if(NOT writable STREQUAL "")
  message(FATAL_ERROR "entries of the media its group or others may write:\n${writable}")
endif()
execute_process(COMMAND find "${media}" -type f -name "*.so" ! -perm -0755 OUTPUT_VARIABLE unrunnable)
if(NOT unrunnable STREQUAL "" OR NOT EXISTS "${media}/velmora/Velmora")
  message(FATAL_ERROR "the media's code lost its modes:\n${unrunnable}")
endif()
