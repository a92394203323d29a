# The two Windows downloads, from one install tree: caelidor-<version>-windows-x64.zip
# (unpack and run) and caelidor-<version>-setup.exe (NSIS: Program Files\Caelidor, a
# Start-menu entry, an uninstaller). `cpack` in the Windows build makes both; so does
# scripts/windows.sh package. Everything lies beside caelidor.exe, where Windows looks
# for DLLs and Qt for its plug-ins.

install(TARGETS caelidor caelidor-sim RUNTIME DESTINATION .)

# Qt's libraries, and the plug-ins Qt loads at run time from folders beside the .exe.
set(qt_dlls)
foreach(module Core Gui Widgets Network)
  if(TARGET Qt6::${module})
    list(APPEND qt_dlls $<TARGET_FILE:Qt6::${module}>)
  endif()
endforeach()
install(FILES ${qt_dlls} DESTINATION .)
install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> DESTINATION platforms)
install(FILES $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin> DESTINATION styles)

# The MinGW runtime, unless it is linked in: the compiler names where its DLLs are. They
# come with their debugging symbols (libstdc++ is 23 MB so), stripped here.
set(runtime_dir ${CMAKE_CURRENT_BINARY_DIR}/mingw-runtime)
set(runtime_dlls)
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
    OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(IS_ABSOLUTE "${found}" AND EXISTS "${found}")
    add_custom_command(OUTPUT ${runtime_dir}/${dll}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${runtime_dir}
      COMMAND ${CMAKE_STRIP} --strip-unneeded -o ${runtime_dir}/${dll} ${found}
      DEPENDS ${found}
      COMMENT "Stripping ${dll}"
      VERBATIM)
    list(APPEND runtime_dlls ${runtime_dir}/${dll})
  endif()
endforeach()
add_custom_target(caelidor_mingw_runtime ALL DEPENDS ${runtime_dlls})
install(FILES ${runtime_dlls} DESTINATION .)

# README and LICENSE as text files with Windows line ends, which every editor there shows.
set(text_dir ${CMAKE_CURRENT_BINARY_DIR}/text)
foreach(pair "README.md;README.txt" "LICENSE;LICENSE.txt")
  list(GET pair 0 source)
  list(GET pair 1 target)
  file(READ ${PROJECT_SOURCE_DIR}/${source} text)
  # The sky catalogue's licences follow the program's.
  if(target STREQUAL "LICENSE.txt")
    file(READ ${CMAKE_CURRENT_SOURCE_DIR}/sky-data-licence.txt sky_licence)
    string(APPEND text "${sky_licence}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/sky-data-licence.txt)
  endif()
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${text_dir}/${target} "${text}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${source})
endforeach()
install(FILES ${text_dir}/README.txt ${text_dir}/LICENSE.txt DESTINATION .)

set(CPACK_GENERATOR ZIP NSIS)
set(CPACK_PACKAGE_NAME Caelidor)
set(CPACK_PACKAGE_VENDOR "Projet Caelidor")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Remote control for Celestron NexStar 5i telescopes")
set(CPACK_PACKAGE_INSTALL_DIRECTORY Caelidor)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Caelidor)
# The zip's name and its one top folder; the installer's name is set per generator.
set(CPACK_PACKAGE_FILE_NAME caelidor-${PROJECT_VERSION}-windows-x64)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/windows-cpack.cmake)
set(CPACK_STRIP_FILES ON)
set(CPACK_RESOURCE_FILE_LICENSE ${text_dir}/LICENSE.txt)

# The Start-menu entry "Caelidor" starts caelidor.exe, which lies at the top of the tree.
set(CPACK_PACKAGE_EXECUTABLES caelidor Caelidor)
set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_DISPLAY_NAME Caelidor)
set(CPACK_NSIS_PACKAGE_NAME Caelidor)
set(CPACK_NSIS_INSTALLED_ICON_NAME caelidor.exe)
set(CPACK_NSIS_URL_INFO_ABOUT "https://caelidor.org/")
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_COMPRESSOR "/SOLID lzma")
# A 64-bit installer: 64-bit Windows runs it natively, and so does Debian's wine64, which
# has no 32-bit side.
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
include(CPack)
