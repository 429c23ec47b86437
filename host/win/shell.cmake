# The Win32 + WebView2 shell, the stand-in web view and the shell's tests (included by CMakeLists.txt).
if(NOT TIDEWICK_PAGE OR NOT EXISTS "${TIDEWICK_PAGE}")
  message(FATAL_ERROR "TIDEWICK_PAGE must name the built page (build/page/index.html)")
endif()
set(WEBVIEW2_INCLUDE ${TIDEWICK_WEBVIEW2}/build/native/include)
if(NOT EXISTS ${WEBVIEW2_INCLUDE}/WebView2.h OR NOT EXISTS ${WEBVIEW2_INCLUDE}/webview2_sdk.h)
  message(FATAL_ERROR "The WebView2 SDK is not restored (scripts/webview2.sh): ${TIDEWICK_WEBVIEW2}")
endif()

# The bridge script, compiled in as text.
set(WIN_SCRIPTS_CPP ${CMAKE_BINARY_DIR}/win_scripts.cpp)
add_custom_command(OUTPUT ${WIN_SCRIPTS_CPP}
  COMMAND ${CMAKE_COMMAND} -DOUT=${WIN_SCRIPTS_CPP} -DNAMESPACE=tidewick::win::scripts -DNAMES=hostBridge
          -DFILES=${CMAKE_CURRENT_SOURCE_DIR}/scripts/host_bridge.js -DCOMMON=${TIDEWICK_ROOT}/host/scripts/bridge_common.js
          -P ${TIDEWICK_ROOT}/host/gtk/scripts/embed_text.cmake
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/scripts/host_bridge.js ${TIDEWICK_ROOT}/host/scripts/bridge_common.js
          ${TIDEWICK_ROOT}/host/gtk/scripts/embed_text.cmake
  VERBATIM)

configure_file(${CMAKE_CURRENT_SOURCE_DIR}/app.rc.in ${CMAKE_BINARY_DIR}/app.rc @ONLY)
set_source_files_properties(${CMAKE_BINARY_DIR}/app.rc PROPERTIES
  OBJECT_DEPENDS "${TIDEWICK_PAGE};${TIDEWICK_ROOT}/icons/tidewick.ico;${CMAKE_CURRENT_SOURCE_DIR}/app.manifest")

add_library(tidewick_win_shell STATIC shell.cpp dialogs.cpp desktop.cpp resources.cpp util.cpp ${WIN_SCRIPTS_CPP})
target_include_directories(tidewick_win_shell PUBLIC ${TIDEWICK_ROOT}/host ${CMAKE_CURRENT_SOURCE_DIR}/shim)
target_include_directories(tidewick_win_shell SYSTEM PUBLIC ${WEBVIEW2_INCLUDE})
target_link_libraries(tidewick_win_shell PUBLIC tidewick_core ole32 shlwapi shell32 uuid bcrypt)
target_compile_options(tidewick_win_shell PRIVATE -Wall -Wextra)

add_executable(tidewick WIN32 main.cpp ${CMAKE_BINARY_DIR}/app.rc)
target_link_libraries(tidewick PRIVATE tidewick_win_shell)
target_link_options(tidewick PRIVATE -municode)
target_compile_options(tidewick PRIVATE -Wall -Wextra)
set_target_properties(tidewick PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
# The SDK's loader goes beside the executable (its static library is built for MSVC).
add_custom_command(TARGET tidewick POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${TIDEWICK_WEBVIEW2}/runtimes/win-x64/native/WebView2Loader.dll
          ${CMAKE_BINARY_DIR}/WebView2Loader.dll)

if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/standin/CMakeLists.txt)
  add_subdirectory(standin)
endif()

# The shell's tests: tidewick.exe copies driven by the stand-in (and by the SDK's loader, which
# finds no runtime under wine). The test runs beside tidewick.exe and finds it there.
string(REPLACE "/" "\\\\" PAGE_FOR_WINE "Z:${TIDEWICK_PAGE}")
add_executable(shell_tests_win ${TIDEWICK_ROOT}/host/tests/win/shell_test.cpp)
target_include_directories(shell_tests_win PRIVATE ${TIDEWICK_ROOT}/host/tests/core)
target_link_libraries(shell_tests_win PRIVATE tidewick_win_shell gtest_main)
target_compile_definitions(shell_tests_win PRIVATE TIDEWICK_PAGE_FILE="${PAGE_FOR_WINE}")
set_target_properties(shell_tests_win PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_dependencies(shell_tests_win tidewick webview2_standin)
add_test(NAME shell_tests_win COMMAND shell_tests_win)
