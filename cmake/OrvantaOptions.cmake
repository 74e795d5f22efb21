# Compile options shared by every target of the project. Nothing here touches the global flags:
# each target links orvanta::options privately (generated code included).
add_library(orvanta_options INTERFACE)
add_library(orvanta::options ALIAS orvanta_options)
set_target_properties(orvanta_options PROPERTIES EXPORT_NAME options)  # orvanta::options installed too

target_compile_options(orvanta_options INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic -Wno-unused-parameter>)
if(ORVANTA_WARNINGS_AS_ERRORS)
  target_compile_options(orvanta_options INTERFACE -Werror)
endif()

if(ORVANTA_SANITIZE)
  string(REPLACE ";" "," _orvanta_san "${ORVANTA_SANITIZE}")
  target_compile_options(orvanta_options INTERFACE -fsanitize=${_orvanta_san} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(orvanta_options INTERFACE -fsanitize=${_orvanta_san})
  if("thread" IN_LIST ORVANTA_SANITIZE)
    # Asio's atomic fences (in its headers, inlined into our code) are understood by the tool.
    target_compile_options(orvanta_options INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Wno-tsan>)
  endif()
endif()

# Fuzz builds: every target of the project carries libFuzzer's coverage instrumentation (the fuzz
# targets themselves link the fuzzer's main, fuzz/CMakeLists.txt).
if(ORVANTA_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ORVANTA_BUILD_FUZZ needs clang (CC=clang CXX=clang++), not ${CMAKE_CXX_COMPILER_ID}")
  endif()
  target_compile_options(orvanta_options INTERFACE -fsanitize=fuzzer-no-link)
endif()

# Under ThreadSanitizer, protobuf's, gRPC's and Abseil's headers change class layouts when they see
# __SANITIZE_THREAD__ (protobuf's MapFieldBase gains two counters), while Debian builds those
# libraries without it: our units must see the layouts the libraries were built with.
if(ORVANTA_SANITIZE MATCHES "thread")
  target_compile_options(orvanta_options INTERFACE -U__SANITIZE_THREAD__)
endif()

# Generated code carries warnings we do not own; it gets the sanitizers but not the warning set.
add_library(orvanta_generated_options INTERFACE)
add_library(orvanta::generated_options ALIAS orvanta_generated_options)
set_target_properties(orvanta_generated_options PROPERTIES EXPORT_NAME generated_options)
if(ORVANTA_SANITIZE)
  target_compile_options(orvanta_generated_options INTERFACE -fsanitize=${_orvanta_san} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  if(ORVANTA_SANITIZE MATCHES "thread")
    target_compile_options(orvanta_generated_options INTERFACE -U__SANITIZE_THREAD__)
  endif()
  target_link_options(orvanta_generated_options INTERFACE -fsanitize=${_orvanta_san})
endif()
if(ORVANTA_BUILD_FUZZ)
  target_compile_options(orvanta_generated_options INTERFACE -fsanitize=fuzzer-no-link)
endif()

# Adds a GoogleTest executable, registers its tests with CTest and labels them.
#   orvanta_add_test(NAME <name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>])
function(orvanta_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main orvanta::options)
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  # Labels are set after discovery from the list of discovered tests: handed through the discovery
  # script, every label after the first would be read as a property name.
  if(T_LABELS)
    set(_labels_file ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_labels.cmake)
    file(WRITE ${_labels_file}
      "foreach(_test IN LISTS ${T_NAME}_TESTS)\n"
      "  set_tests_properties(\"\${_test}\" PROPERTIES LABELS \"${T_LABELS}\")\n"
      "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_labels_file})
  endif()
endfunction()

# Declares one layer library: sources under src/, public headers under include/.
#   orvanta_add_library(<target> ALIAS <name> SOURCES <files...> [PUBLIC <targets...>] [PRIVATE <targets...>])
# The target is exported as orvanta::<name>.
function(orvanta_add_library target)
  cmake_parse_arguments(L "" "ALIAS" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  add_library(${target} STATIC ${L_SOURCES})
  add_library(orvanta::${L_ALIAS} ALIAS ${target})
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${L_ALIAS} POSITION_INDEPENDENT_CODE ON)
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_link_libraries(${target} PUBLIC ${L_PUBLIC} PRIVATE ${L_PRIVATE} orvanta::options)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/include)
    install(DIRECTORY include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  endif()
  set_property(GLOBAL APPEND PROPERTY ORVANTA_EXPORTED_TARGETS ${target})
endfunction()

# add_subdirectory for each listed folder that already has a CMakeLists.txt.
macro(orvanta_add_subdirectories)
  foreach(_dir ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_dir}/CMakeLists.txt)
      add_subdirectory(${_dir})
    endif()
  endforeach()
endmacro()
