# Media assembled where everything is writable by its group (a checkout, a build and an
# assembly under umask 002) still install (cmake -P): the sample's DU folders and texts and
# this build's binaries copied into a scratch folder and made group-writable, the media
# assembled from them under umask 002 as velmora_add_media() assembles them, then no entry
# of the media may be writable by its group or by others, and a silent installation from
# them into a folder of the scratch folder must end 0. The launcher runs an engine only
# from folders no one but their owner may change, so media with the umask's modes would
# install nothing.
#   SOURCE_DIR    the checkout
#   WORK          a scratch folder of the test's own (made anew)
#   MEDIA_SCRIPT, MEDIA_FILES, LAUNCHER, ENGINE, ACTION_CHECK, MEDIA_CHECK   as velmora_add_media()
#                 passes them
#   ACTIONS, UI_PLUGINS   the sample's plug-ins, joined by "|"
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${output}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()

# The sources and binaries as a build under umask 002 leaves them: group-writable.
set(source "${WORK}/source")
file(COPY "${SOURCE_DIR}/samples/media/dunit" "${SOURCE_DIR}/samples/media/texts"
          "${SOURCE_DIR}/samples/media/setup.ini" DESTINATION "${source}")
string(REPLACE "|" ";" plugins "${ACTIONS}|${UI_PLUGINS}")
file(COPY ${plugins} "${LAUNCHER}" "${ENGINE}" "${ACTION_CHECK}" DESTINATION "${WORK}/binaries")
run("making the sources group-writable" chmod -R g+w "${source}" "${WORK}/binaries")
set(copied_actions "")
foreach(file IN LISTS ACTIONS)
  get_filename_component(name "${file}" NAME)
  list(APPEND copied_actions "${WORK}/binaries/${name}")
endforeach()
string(REPLACE ";" "|" copied_actions "${copied_actions}")
set(copied_ui_plugins "")
string(REPLACE "|" ";" ui_plugins "${UI_PLUGINS}")
foreach(file IN LISTS ui_plugins)
  get_filename_component(name "${file}" NAME)
  list(APPEND copied_ui_plugins "${WORK}/binaries/${name}")
endforeach()
string(REPLACE ";" "|" copied_ui_plugins "${copied_ui_plugins}")
get_filename_component(launcher "${LAUNCHER}" NAME)
get_filename_component(engine "${ENGINE}" NAME)
get_filename_component(action_check "${ACTION_CHECK}" NAME)

set(media "${WORK}/media")
run("assembling the media under umask 002" sh -c "umask 002 && exec \"$0\" \"$@\"" "${CMAKE_COMMAND}"
    "-DDESTINATION=${media}" "-DMEDIA_FILES=${MEDIA_FILES}" "-DDUS=${source}/dunit" "-DTEXTS=${source}/texts"
    "-DENGINE_TEXTS=" "-DACTIONS=${copied_actions}" "-DUI_PLUGINS=${copied_ui_plugins}"
    "-DSETUP_INI=${source}/setup.ini" "-DLAUNCHER=${WORK}/binaries/${launcher}"
    "-DENGINE=${WORK}/binaries/${engine}" "-DACTION_CHECK=${WORK}/binaries/${action_check}"
    "-DMEDIA_CHECK=${MEDIA_CHECK}" -P "${MEDIA_SCRIPT}")

run("listing what others may write" find "${media}" -perm /022)
if(NOT output STREQUAL "")
  message(FATAL_ERROR "entries of the media others may write:\n${output}")
endif()
run("listing the programs and libraries" find "${media}" -type f -perm /111 -not -perm 0755)
if(NOT output STREQUAL "")
  message(FATAL_ERROR "programs or libraries of the media not of mode 0755:\n${output}")
endif()

# A silent installation from the media, everything it writes in the scratch folder.
foreach(folder tmp registry locks state home logs)
  file(MAKE_DIRECTORY "${WORK}/${folder}")
endforeach()
run("installing from the media" "${CMAKE_COMMAND}" -E env "TMPDIR=${WORK}/tmp" "VELMORA_REGISTRY_DIR=${WORK}/registry"
    "VELMORA_LOCK_DIR=${WORK}/locks" "XDG_STATE_HOME=${WORK}/state" "HOME=${WORK}/home"
    "VELMORA_RESTART_COMMAND=/bin/true" "VELMORA_MESSAGE_BOX=headless" "${media}/setup" -q -l "${WORK}/logs"
    "InstallDir=${WORK}/root/")
if(NOT EXISTS "${WORK}/root/bin/sample-hello")
  message(FATAL_ERROR "the installation from the media installed no bin/sample-hello:\n${output}")
endif()
file(REMOVE_RECURSE "${WORK}")
