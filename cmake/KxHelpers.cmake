# kx_add_qtest(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>] [TIMEOUT <s>])
# A QtTest executable registered with ctest. Each test gets its own system root and runs
# headless; tests that need a real X server run under the suite's xvfb-run. Each lies in a program
# folder of its own, tests-bin/<name>, so that what the programs keep beside themselves
# (PlayerData/, icon/, xml/, cache/, logs) is never another test's: ctest runs them side by side.
function(kx_add_qtest name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  set(folder ${CMAKE_BINARY_DIR}/tests-bin/${name})
  # A build made before the tests had folders of their own left the executable at that name.
  if(EXISTS ${folder} AND NOT IS_DIRECTORY ${folder})
    file(REMOVE ${folder})
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${folder})
  target_link_libraries(${name} PRIVATE Qt5::Test ${T_LIBS})
  # Every test waits with TestWait.h, which ends on the clock.
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/common)
  target_compile_definitions(${name} PRIVATE
    KX_PROGRAM_DIR="${KX_PROGRAM_DIR}"
    KX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    KX_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # QtTest's own limit per function ends a hung function half a minute before ctest would end the
  # whole executable, so the log names the function; a slow machine may use all of ctest's time.
  math(EXPR function_timeout_ms "(${T_TIMEOUT} - 30) * 1000")
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "LC_ALL=C.UTF-8;QT_QPA_PLATFORM_PLUGIN_PATH=;KX_TEST=1;QTEST_FUNCTION_TIMEOUT=${function_timeout_ms}")
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# kx_file_version(<target> [<version>]): stamps the project's file version, or the one given,
# into an executable or library, where platform/win's fileVersion() reads it back.
function(kx_file_version target)
  set(version ${KX_FILE_VERSION})
  if(ARGC GREATER 1)
    set(version ${ARGV1})
  endif()
  target_compile_definitions(${target} PRIVATE KX_FILE_VERSION_STRING="${version}")
  target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/platform/win/FileVersionStamp.cpp)
endfunction()
