# The Windows build (configured with cmake/mingw-w64-x86_64.cmake): everything that needs
# no web view, the Win32 platform layer and their tests. The tests run under wine, in a
# private wine prefix inside the build folder, with no display.

add_compile_options(-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)
# Wide-character Win32 calls throughout; Windows 10 APIs.
add_compile_definitions(UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0A00 WINVER=0x0A00)

option(PARLUNE_WERROR "Treat warnings in our own code as errors" OFF)
add_library(parlune_warnings INTERFACE)
target_compile_options(parlune_warnings INTERFACE -Wall -Wextra $<$<BOOL:${PARLUNE_WERROR}>:-Werror>)

find_package(Threads REQUIRED)

# The helpers of src/base that need neither ICU nor OpenSSL nor POSIX calls.
set(PARLUNE_BASE_WINDOWS_SOURCES glob.cpp script_literal.cpp utf8.cpp)
list(TRANSFORM PARLUNE_BASE_WINDOWS_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/src/base/)
add_library(parlune_base STATIC ${PARLUNE_BASE_WINDOWS_SOURCES})
target_include_directories(parlune_base PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR})
target_link_libraries(parlune_base PUBLIC Threads::Threads PRIVATE parlune_warnings)

add_library(parlune_platform_api INTERFACE)
target_include_directories(parlune_platform_api INTERFACE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(parlune_platform_api INTERFACE parlune_base)

file(GLOB PARLUNE_PLATFORM_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/platform/*.cpp
     ${PROJECT_SOURCE_DIR}/src/platform/win32/*.cpp)
add_library(parlune_platform STATIC ${PARLUNE_PLATFORM_SOURCES})
target_link_libraries(parlune_platform PUBLIC parlune_platform_api PRIVATE parlune_warnings)
target_link_libraries(parlune_platform PUBLIC ole32 shell32 user32 gdi32 advapi32 uuid)

# The shell's parts that need neither windows nor a web view.
set(PARLUNE_SHELL_WINDOWS_SOURCES badge_image.cpp)
list(TRANSFORM PARLUNE_SHELL_WINDOWS_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/src/shell/)
add_library(parlune_shell STATIC ${PARLUNE_SHELL_WINDOWS_SOURCES})
target_link_libraries(parlune_shell PUBLIC parlune_platform PRIVATE parlune_warnings)

# The search for the AI tool: its Windows rules over `where.exe`, PowerShell, the
# environment and real file tests.
add_library(parlune_ai_discovery STATIC ${PROJECT_SOURCE_DIR}/src/services/ai_discovery.cpp)
target_link_libraries(parlune_ai_discovery PUBLIC parlune_platform PRIVATE parlune_warnings)

if(NOT PARLUNE_BUILD_TESTS)
  return()
endif()
enable_testing()

# Debian's googletest sources, built with this toolchain.
set(PARLUNE_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "googletest sources to build for Windows")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${PARLUNE_GOOGLETEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# wine runs every test program: wine64 alone when the 32-bit half is missing.
find_program(PARLUNE_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(PARLUNE_WINE NAMES wine64 wine REQUIRED)
find_program(PARLUNE_WINESERVER NAMES wineserver PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(PARLUNE_WINESERVER NAMES wineserver REQUIRED)
set(PARLUNE_WINEPREFIX ${PROJECT_BINARY_DIR}/wineprefix)
configure_file(${PROJECT_SOURCE_DIR}/tests/unit/platform/win32/wine_run.sh.in ${PROJECT_BINARY_DIR}/wine_run.sh
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE
               @ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_BINARY_DIR}/wine_run.sh)

add_subdirectory(${PROJECT_SOURCE_DIR}/tests/unit/platform/win32 ${PROJECT_BINARY_DIR}/tests/win32)
