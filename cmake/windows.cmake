# What the Windows build (cross-built with mingw-w64, tested under wine) adds.

# Test programs run under wine, in a private prefix inside the build folder
# (scripts/wine-run.sh); CTest and gtest_discover_tests go through it.
set(KX_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine)
# KX_WINE_PATHS: the --path options naming the folders of the DLLs the
# programs need beyond the mingw runtime (Qt's, libpq's).
set(KX_WINE_PATHS)
set(KX_WINE_RUN ${CMAKE_SOURCE_DIR}/scripts/wine-run.sh ${KX_WINE_PREFIX})
set(CMAKE_CROSSCOMPILING_EMULATOR ${KX_WINE_RUN})
# Tests are listed when CTest runs, not at build time, so that building never
# starts wine.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

# GoogleTest, built from Debian's source with this toolchain.
macro(kx_windows_googletest)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endmacro()

# Once Qt is found: its DLLs (and so its plugins, found beside them) for the
# programs run under wine.
macro(kx_windows_qt_runtime)
  set(KX_QT_BIN_DIR ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS})
  list(APPEND KX_WINE_PATHS --path ${KX_QT_BIN_DIR})
  list(APPEND KX_WINE_RUN --path ${KX_QT_BIN_DIR})
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KX_WINE_RUN})
endmacro()

# The libpq for Windows (scripts/build-windows-libpq.sh), in the folder
# KX_WINDOWS_LIBPQ: found by find_package(PostgreSQL) under the toolchain's
# search roots, and its DLL for the programs run under wine.
macro(kx_windows_libpq)
  set(KX_WINDOWS_LIBPQ "" CACHE PATH "libpq for Windows (scripts/build-windows-libpq.sh)")
  if(NOT EXISTS "${KX_WINDOWS_LIBPQ}/include/libpq-fe.h")
    message(FATAL_ERROR "KX_WITH_LINE_DB needs KX_WINDOWS_LIBPQ, the folder "
                        "scripts/build-windows-libpq.sh prints (or -DKX_WITH_LINE_DB=OFF)")
  endif()
  list(APPEND CMAKE_FIND_ROOT_PATH ${KX_WINDOWS_LIBPQ})
  set(KX_LIBPQ_BIN_DIR ${KX_WINDOWS_LIBPQ}/bin)
  list(APPEND KX_WINE_PATHS --path ${KX_LIBPQ_BIN_DIR})
  list(APPEND KX_WINE_RUN --path ${KX_LIBPQ_BIN_DIR})
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KX_WINE_RUN})
endmacro()

# Listing a test program's cases starts wine, which can take longer than
# GoogleTest's five seconds on a busy machine.
macro(kx_windows_slow_test_listing)
  function(gtest_discover_tests target)
    _gtest_discover_tests(${target} DISCOVERY_TIMEOUT 120 ${ARGN})
  endfunction()
endmacro()
