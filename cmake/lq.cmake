# Helpers shared by the project's CMake files.

# An engine library: every .cpp of its folder, no exceptions, no RTTI, the include root src/.
# A folder without sources yet is an interface target, so dependants can link it already.
function(lq_engine_library name dir)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_compile_options(${name} PRIVATE -fno-exceptions -fno-rtti)
    if(ARGN)
      target_link_libraries(${name} PUBLIC ${ARGN})
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    if(ARGN)
      target_link_libraries(${name} INTERFACE ${ARGN})
    endif()
  endif()
endfunction()

# A GoogleTest executable from every .cpp of a tests/ folder, labelled "unit" so that the
# sanitizer tree runs it too. Extra arguments are libraries to link.
function(lq_unit_tests name dir)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    LQ_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    LQ_BIN_DIR="${LQ_BIN_DIR}"
    LQ_TEST_DIR="${CMAKE_SOURCE_DIR}/${dir}")
  gtest_discover_tests(${name} PROPERTIES LABELS unit DISCOVERY_TIMEOUT 60)
endfunction()

# The assets travel with the launcher, which finds them beside itself: they are copied into
# the programs' folder again whenever one of them changes, not only when `target` is linked.
function(lq_copy_assets target)
  file(GLOB_RECURSE asset_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/assets/*)
  add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/assets.copied
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/assets ${LQ_BIN_DIR}/assets
    COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_CURRENT_BINARY_DIR}/assets.copied
    DEPENDS ${asset_files})
  add_custom_target(lq_assets ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/assets.copied)
  add_dependencies(${target} lq_assets)
endfunction()

# The first decoders, frozen in tests/codecs/reference as the references the decoders are
# compared with, compiled into a test, fuzz target or benchmark with the decoders' float rule.
function(lq_use_codec_references target)
  set(dir ${CMAKE_SOURCE_DIR}/tests/codecs/reference)
  set(sources ${dir}/inflate_reference.cpp ${dir}/jpeg_reference.cpp ${dir}/png_reference.cpp)
  target_sources(${target} PRIVATE ${sources})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  set_source_files_properties(${sources} TARGET_DIRECTORY ${target} PROPERTIES
                              COMPILE_OPTIONS -ffp-contract=off)
endfunction()

# A program carries the C++ runtime it uses instead of loading the shared one: the shared library
# is mapped and relocated whole at every start, about 1 MB resident and a millisecond before
# main, while a short run uses a small part of it. Not in the sanitizer and fuzz trees, whose
# runtimes expect the shared one, and only where the toolchain has the static archives.
include(CheckLinkerFlag)
check_linker_flag(CXX "-static-libstdc++;-static-libgcc" LQ_HAS_STATIC_CXX_RUNTIME)
function(lq_program_runtime target)
  if(LQ_HAS_STATIC_CXX_RUNTIME AND NOT WIN32 AND NOT LQ_SANITIZE AND NOT LQ_FUZZ)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
