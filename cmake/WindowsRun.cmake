# Running the cross-built programs under Wine, from the build tree: the emulator that
# ctest and custom commands use finds Qt's DLLs and plug-ins and the MinGW runtime.
get_target_property(qt_core_dll Qt6::Core IMPORTED_LOCATION_RELEASE)
if(NOT qt_core_dll)
  get_target_property(qt_core_dll Qt6::Core IMPORTED_LOCATION)
endif()
get_filename_component(CAELIDOR_QT_BIN_DIR "${qt_core_dll}" DIRECTORY)
get_filename_component(CAELIDOR_QT_PREFIX "${CAELIDOR_QT_BIN_DIR}" DIRECTORY)
set(CAELIDOR_QT_PLUGIN_DIR "${CAELIDOR_QT_PREFIX}/plugins")

set(CAELIDOR_WINE_RUN ${CMAKE_CURRENT_LIST_DIR}/wine64-run.sh --prefix ${CMAKE_BINARY_DIR}/wineprefix
  --dlls ${CAELIDOR_QT_BIN_DIR})
foreach(dir IN LISTS CAELIDOR_MINGW_RUNTIME_DIRS)
  list(APPEND CAELIDOR_WINE_RUN --dlls ${dir})
endforeach()
list(APPEND CAELIDOR_WINE_RUN --plugins ${CAELIDOR_QT_PLUGIN_DIR} --)
# Only the project's own runner is replaced: one given on the command line stays.
if(CMAKE_CROSSCOMPILING_EMULATOR MATCHES "wine64-run\\.sh")
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CAELIDOR_WINE_RUN})
endif()
# The same line as a script in the build tree, for running a program by hand:
#   build-win/wine-run build-win/caelidor.exe
list(JOIN CAELIDOR_WINE_RUN "\" \"" run_line)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/wine-run CONTENT "#!/bin/sh\nexec \"${run_line}\" \"$@\"\n")
file(CHMOD ${CMAKE_BINARY_DIR}/wine-run PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
