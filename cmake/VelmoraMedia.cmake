# velmora_add_media(): installation media made from a product author's DU folders, UI texts
# and plug-ins, with this build's engine. docs/authoring.md tells how to write them.
#
#   velmora_add_media(<name>
#     DUS <folder>...            folders of DU folders (or DU folders themselves): each DU
#                                folder holds "seed.xml" (a DU) or "product.seed.xml" (a
#                                product) and is named after its id in lower case
#                                ("hello.app-1.0-core-nu"); a language pack's DU (locale
#                                other than "core") goes to "langs/<locale>/dunit/", every
#                                other one to "dunit/"
#     [TEXTS <folder>...]        the product's UI texts, "<library>.lang_<code>.uitext.xml":
#                                "product" texts, "setup.ui.framework" texts and each
#                                dialog's texts, put where the engine reads them in the
#                                product DU
#     [ACTIONS <target|file>...] action plug-ins ("X.so"): into the "actions" folder of
#                                every DU whose seed names "X" as a source
#     [UI_PLUGINS <target|file>...]  dialog, validator and progress plug-ins: into the
#                                product DU's "actions" folder, the run's UI binary folder
#     [ENGINE_TEXTS <folder|file>...]  the engine's own texts in a language it does not
#                                bring ("velmora.lang_<code>.uitext.xml"; it brings de and
#                                en): into the engine folder's "uitext"
#     [SETUP_INI <file>]         "setup.ini"; without it one naming the product is written
#     [DESTINATION <folder>]     where the media go (made anew on every build); by default
#                                ${CMAKE_CURRENT_BINARY_DIR}/<name>
#     [ENGINE <target|file>]     the engine (default the target Velmora; a target name that
#                                is no target of the project names the file of that target
#                                in the engine build whose VelmoraBuild.cmake was included,
#                                here and in ACTIONS, UI_PLUGINS, ACTION_CHECK and MEDIA_CHECK)
#     [LAUNCHER <target|file>]   the launcher "setup" (default the target VelmoraLauncher)
#     [ACTION_CHECK <target|file>]  the start-up check's library (default actioncheck)
#     [MEDIA_CHECK <target|file>]   the check of the assembled media (default the target
#                                VelmoraMediaCheck))
#
# Adds the target <name>, which assembles the media, and sets <name>_DIR in the caller's
# scope to the destination. The media hold the launcher "setup" (run it: ./setup, or
# ./setup -q InstallDir=/opt/x/), the engine folder "velmora/" (the engine, its start-up
# check, "plat64", its version file and texts), "setup.ini" and the DU folders. The
# assembly refuses, with a message naming the folder, a DU folder that is not named after
# its seed's id, one with no seed or two, two DU folders of one name, media without
# exactly one core product, a text file whose name does not say its library and language,
# and a language of the product's texts in which the media would hold no engine texts.
# Then the media check reads the media as the engine will and refuses them, naming the
# file and what is wrong, when a seed cannot be read, a DU that a seed names is not in the
# media, a text that a seed or dialog names is missing in a language of the product, the
# setup core DUs are missing, or the engine's start-up check of native actions fails;
# refused media are removed. The media are assembled again whenever a file or folder
# under DUS, TEXTS or ENGINE_TEXTS is added, changed, removed or renamed. Every folder of
# the media gets mode 0755, every program and library (a file with an execute bit) 0755,
# every other file 0644, whatever the umask of the build or the modes of the sources: the
# launcher runs an engine only from folders no one but their owner may change.
#
# Include this file from the engine's tree (include(<velmora>/cmake/VelmoraMedia.cmake))
# after the engine's targets exist; the root CMakeLists.txt of this tree does so. A
# product's own build that compiles no engine includes <engine build>/VelmoraBuild.cmake
# instead, which the engine's build writes: it names that build's files and includes this
# one.
include_guard(GLOBAL)

set(VELMORA_MEDIA_FILES_DIR "${CMAKE_CURRENT_LIST_DIR}/media" CACHE INTERNAL
    "What velmora_add_media puts into every media: the engine's version file and texts")
set(VELMORA_MEDIA_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/AssembleVelmoraMedia.cmake" CACHE INTERNAL
    "The script that assembles media")

# The file of a target, of a target of the engine's build whose VelmoraBuild.cmake was
# included (VELMORA_BUILT_<target>), or the path as given, in <out>; the item joins
# <targets> (a target, which the media then depend on) or <sources> (a file) in the
# caller's scope.
function(_velmora_media_input out_var targets_var sources_var item)
  if(TARGET "${item}")
    set(${out_var} "$<TARGET_FILE:${item}>" PARENT_SCOPE)
    set(${targets_var} ${${targets_var}} "${item}" PARENT_SCOPE)
  elseif(DEFINED VELMORA_BUILT_${item})
    set(${out_var} "${VELMORA_BUILT_${item}}" PARENT_SCOPE)
    set(${sources_var} ${${sources_var}} "${VELMORA_BUILT_${item}}" PARENT_SCOPE)
  else()
    get_filename_component(path "${item}" ABSOLUTE)
    set(${out_var} "${path}" PARENT_SCOPE)
    set(${sources_var} ${${sources_var}} "${path}" PARENT_SCOPE)
  endif()
endfunction()

# Writes the text into the file unless it holds it already, so that its time changes only
# with its text.
function(_velmora_media_write_if_changed file text)
  if(EXISTS "${file}")
    file(READ "${file}" current)
    if(current STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE "${file}" "${text}")
endfunction()

function(velmora_add_media name)
  cmake_parse_arguments(PARSE_ARGV 1 media "" "SETUP_INI;DESTINATION;ENGINE;LAUNCHER;ACTION_CHECK;MEDIA_CHECK"
                        "DUS;TEXTS;ENGINE_TEXTS;ACTIONS;UI_PLUGINS")
  if(media_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "velmora_add_media(${name}): unknown arguments: ${media_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT media_DUS)
    message(FATAL_ERROR "velmora_add_media(${name}): DUS names no folder of DU folders")
  endif()
  if(NOT media_DESTINATION)
    set(media_DESTINATION "${CMAKE_CURRENT_BINARY_DIR}/${name}")
  endif()
  if(NOT media_ENGINE)
    set(media_ENGINE Velmora)
  endif()
  if(NOT media_LAUNCHER)
    set(media_LAUNCHER VelmoraLauncher)
  endif()
  if(NOT media_ACTION_CHECK)
    set(media_ACTION_CHECK actioncheck)
  endif()
  if(NOT media_MEDIA_CHECK)
    set(media_MEDIA_CHECK VelmoraMediaCheck)
  endif()
  set(media_check "${media_MEDIA_CHECK}")
  if(NOT TARGET "${media_check}" AND DEFINED VELMORA_BUILT_${media_check})
    set(media_check "${VELMORA_BUILT_${media_check}}")
  endif()
  if(NOT TARGET "${media_check}" AND NOT EXISTS "${media_check}")
    message(FATAL_ERROR "velmora_add_media(${name}): MEDIA_CHECK names no target or file: ${media_check} "
                        "(add the engine's tree with add_subdirectory() first, build the engine's "
                        "build whose VelmoraBuild.cmake you include, or give the built VelmoraMediaCheck)")
  endif()

  # Every file the media are made of: a change to any of them assembles them again. The
  # files and folders under the author's folders are listed too (the build checks the
  # listing again on every build): one added, removed or renamed changes the list file,
  # which assembles the media again even when no file is newer than the media.
  set(sources "")
  set(entries "")
  set(folders_DUS "")
  set(folders_TEXTS "")
  set(folders_ENGINE_TEXTS "")
  foreach(kind DUS TEXTS ENGINE_TEXTS)
    foreach(folder IN LISTS media_${kind})
      get_filename_component(folder "${folder}" ABSOLUTE)
      if(kind STREQUAL "ENGINE_TEXTS" AND NOT IS_DIRECTORY "${folder}" AND EXISTS "${folder}")
        list(APPEND folders_${kind} "${folder}")
        list(APPEND sources "${folder}")
        list(APPEND entries "${folder}")
        continue()
      endif()
      if(NOT IS_DIRECTORY "${folder}")
        set(what "folder")
        if(kind STREQUAL "ENGINE_TEXTS")
          set(what "folder or file")
        endif()
        message(FATAL_ERROR "velmora_add_media(${name}): ${kind} names no ${what}: ${folder}")
      endif()
      list(APPEND folders_${kind} "${folder}")
      file(GLOB_RECURSE found CONFIGURE_DEPENDS LIST_DIRECTORIES true "${folder}/*")
      list(APPEND entries "${folder}/" ${found})
      foreach(entry IN LISTS found)
        if(NOT IS_DIRECTORY "${entry}")
          list(APPEND sources "${entry}")
        endif()
      endforeach()
    endforeach()
  endforeach()
  list(SORT entries)
  string(REPLACE ";" "\n" listing "${entries}")
  set(inputs "${CMAKE_CURRENT_BINARY_DIR}/${name}.inputs")
  _velmora_media_write_if_changed("${inputs}" "${listing}\n")
  list(APPEND sources "${inputs}")
  set(setup_ini "")
  if(media_SETUP_INI)
    get_filename_component(setup_ini "${media_SETUP_INI}" ABSOLUTE)
    list(APPEND sources "${setup_ini}")
  endif()
  file(GLOB_RECURSE engine_files CONFIGURE_DEPENDS LIST_DIRECTORIES false "${VELMORA_MEDIA_FILES_DIR}/*")
  list(APPEND sources ${engine_files})

  set(targets "")
  foreach(kind ACTIONS UI_PLUGINS)
    set(files_${kind} "")
    foreach(item IN LISTS media_${kind})
      _velmora_media_input(file targets sources "${item}")
      list(APPEND files_${kind} "${file}")
    endforeach()
  endforeach()
  foreach(item ENGINE LAUNCHER ACTION_CHECK MEDIA_CHECK)
    _velmora_media_input(file_${item} targets sources "${media_${item}}")
  endforeach()

  # Lists travel to the script joined by "|", which no path here holds.
  string(REPLACE ";" "|" dus "${folders_DUS}")
  string(REPLACE ";" "|" texts "${folders_TEXTS}")
  string(REPLACE ";" "|" engine_texts "${folders_ENGINE_TEXTS}")
  string(REPLACE ";" "|" actions "${files_ACTIONS}")
  string(REPLACE ";" "|" ui_plugins "${files_UI_PLUGINS}")
  set(stamp "${CMAKE_CURRENT_BINARY_DIR}/${name}.stamp")
  add_custom_command(
    OUTPUT "${stamp}"
    COMMAND "${CMAKE_COMMAND}" "-DDESTINATION=${media_DESTINATION}" "-DMEDIA_FILES=${VELMORA_MEDIA_FILES_DIR}"
            "-DDUS=${dus}" "-DTEXTS=${texts}" "-DENGINE_TEXTS=${engine_texts}" "-DACTIONS=${actions}"
            "-DUI_PLUGINS=${ui_plugins}" "-DSETUP_INI=${setup_ini}" "-DENGINE=${file_ENGINE}"
            "-DLAUNCHER=${file_LAUNCHER}"
            "-DACTION_CHECK=${file_ACTION_CHECK}" "-DMEDIA_CHECK=${file_MEDIA_CHECK}"
            -P "${VELMORA_MEDIA_SCRIPT}"
    COMMAND "${CMAKE_COMMAND}" -E touch "${stamp}"
    DEPENDS ${sources} ${targets} "${VELMORA_MEDIA_SCRIPT}"
    COMMENT "Assembling the media ${name} in ${media_DESTINATION}"
    VERBATIM)
  add_custom_target(${name} DEPENDS "${stamp}")
  set(${name}_DIR "${media_DESTINATION}" PARENT_SCOPE)
endfunction()
