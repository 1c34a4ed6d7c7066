# Build helpers shared by every directory of the project.

# Where the win64 build leaves its binaries (build/win64/bin), and the native build its own.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/bin")
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/bin")

# The project's own code builds with every warning, as errors. Third-party code (GoogleTest)
# does not get these flags.
function(lb_strict target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /WX /permissive-)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
  endif()
endfunction()

# Deliverables: no exceptions and no RTTI in our own code, and (on Windows) no compiler runtime
# DLL, so that the exe and the DLL import only system DLLs.
function(lb_deliverable target)
  lb_strict(${target})
  if(NOT MSVC)
    target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti)
  endif()
  if(WIN32 AND NOT MSVC)
    target_link_options(${target} PRIVATE -static)
  endif()
endfunction()

# Sanitizer flags for the native test variants and the fuzz targets (clang or gcc).
set(LB_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)

# GoogleTest: the system package on the native build; built from /usr/src/googletest with the
# cross compiler on the win64 build. Both give GTest::gtest and GTest::gtest_main.
if(WIN32)
  if(NOT TARGET GTest::gtest)
    set(LB_GTEST_SOURCE "/usr/src/googletest/googletest" CACHE PATH "GoogleTest sources")
    set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
    add_subdirectory("${LB_GTEST_SOURCE}" "${PROJECT_BINARY_DIR}/_deps/googletest" EXCLUDE_FROM_ALL)
    if(NOT TARGET GTest::gtest_main) # GoogleTest 1.12 defines these aliases itself
      add_library(GTest::gtest ALIAS gtest)
      add_library(GTest::gtest_main ALIAS gtest_main)
    endif()
  endif()
else()
  find_package(GTest REQUIRED)
endif()

# Every GoogleTest program ends through tests/common/gtest_outcome.h: a run in which no case
# failed but some were skipped exits with LB_TEST_SKIPPED_STATUS, and lb_add_gtest tells CTest
# that this status means "skipped". (Matching GoogleTest's "[  SKIPPED ]" lines in the output
# instead would mark the entry skipped even when other cases of the same run failed.)
#   lb_gtest_outcome - the header, for a program with its own main;
#   lb_gtest_main    - GoogleTest plus a main that ends so.
set(LB_TEST_SKIPPED_STATUS 77)
add_library(lb_gtest_outcome INTERFACE)
target_include_directories(lb_gtest_outcome INTERFACE "${PROJECT_SOURCE_DIR}/tests/common")
target_compile_definitions(lb_gtest_outcome INTERFACE LB_TEST_SKIPPED_STATUS=${LB_TEST_SKIPPED_STATUS})
target_link_libraries(lb_gtest_outcome INTERFACE GTest::gtest)
add_library(lb_gtest_main STATIC "${PROJECT_SOURCE_DIR}/tests/common/gtest_main.cpp")
target_link_libraries(lb_gtest_main PUBLIC lb_gtest_outcome)
lb_strict(lb_gtest_main)

# A CTest entry that runs a GoogleTest program: lb_add_gtest(<name> <command> <args>...).
function(lb_add_gtest name)
  add_test(NAME ${name} COMMAND ${ARGN})
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE ${LB_TEST_SKIPPED_STATUS})
endfunction()

# A Windows test program: statically linked, run by CTest through the Wine emulator.
function(lb_windows_test_link target)
  if(WIN32 AND NOT MSVC)
    target_link_options(${target} PRIVATE -static)
  endif()
endfunction()

# Compiles the sources of the library target `library` into `target` itself (with the target's
# own flags, for sanitizers and fuzzing), with the library's include directories.
function(lb_sources_of library target)
  get_target_property(dir ${library} SOURCE_DIR)
  get_target_property(sources ${library} SOURCES)
  list(TRANSFORM sources PREPEND "${dir}/")
  target_sources(${target} PRIVATE ${sources})
  target_include_directories(${target} PRIVATE
    $<TARGET_PROPERTY:${library},INTERFACE_INCLUDE_DIRECTORIES>)
endfunction()

# A native GoogleTest program of a pure library, built again with AddressSanitizer and
# UndefinedBehaviorSanitizer: the library's sources compiled into it with the same flags.
#   lb_sanitized_test(<test name> <executable> <library> <test sources>...)
function(lb_sanitized_test name executable library)
  add_executable(${executable} ${ARGN})
  lb_sources_of(${library} ${executable})
  target_link_libraries(${executable} PRIVATE lb_gtest_main)
  target_compile_options(${executable} PRIVATE ${LB_SANITIZE_FLAGS})
  target_link_options(${executable} PRIVATE ${LB_SANITIZE_FLAGS})
  lb_strict(${executable})
  lb_add_gtest(${name} ${executable})
endfunction()
