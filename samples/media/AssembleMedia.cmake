# Assembles the sample media (cmake -P): the files of SOURCE and the built binaries into
# DESTINATION, made anew so that nothing removed from the source stays behind.
#   ENGINE, ACTION_CHECK          -> velmora/Velmora, velmora/actioncheck.so
#   ACTIONS                       -> actions/ of every DU whose seed runs it
#   CONSOLE_DIALOGS, CONSOLE_PROGRESS -> actions/ of the product DU (the UI binary folder)
foreach(variable SOURCE DESTINATION ENGINE ACTION_CHECK ACTIONS CONSOLE_DIALOGS CONSOLE_PROGRESS)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "AssembleMedia.cmake needs -D${variable}=...")
  endif()
endforeach()

file(REMOVE_RECURSE "${DESTINATION}")
file(COPY "${SOURCE}/" DESTINATION "${DESTINATION}"
     PATTERN "CMakeLists.txt" EXCLUDE
     PATTERN "AssembleMedia.cmake" EXCLUDE)

# The engine folder: the engine, the start-up check's library, and "plat64", which says
# that this engine runs 64-bit DUs.
file(COPY "${ENGINE}" "${ACTION_CHECK}" DESTINATION "${DESTINATION}/velmora")
file(MAKE_DIRECTORY "${DESTINATION}/velmora/plat64")

# Each DU folder (core DUs and language packs) whose seed names the action plug-ins gets
# them in its "actions" folder, where the engine loads a DU's actions from.
file(GLOB seeds "${DESTINATION}/dunit/*/seed.xml" "${DESTINATION}/dunit/*/product.seed.xml"
     "${DESTINATION}/langs/*/dunit/*/seed.xml" "${DESTINATION}/langs/*/dunit/*/product.seed.xml")
get_filename_component(actions_name "${ACTIONS}" NAME_WE)
foreach(seed IN LISTS seeds)
  file(STRINGS "${seed}" uses REGEX "name=\"${actions_name}\"")
  if(uses)
    get_filename_component(du_folder "${seed}" DIRECTORY)
    file(COPY "${ACTIONS}" DESTINATION "${du_folder}/actions")
  endif()
endforeach()

# The product DU's "actions" folder is the run's UI binary folder: the console dialogs
# and progress display are found there.
file(GLOB product_seeds "${DESTINATION}/dunit/*/product.seed.xml")
foreach(seed IN LISTS product_seeds)
  get_filename_component(du_folder "${seed}" DIRECTORY)
  file(COPY "${CONSOLE_DIALOGS}" "${CONSOLE_PROGRESS}" DESTINATION "${du_folder}/actions")
endforeach()
