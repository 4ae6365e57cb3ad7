# Unity batches: a layer's files compile LINKO_UNITY_BATCH at a time, so the headers, the inline functions
# and the template instances they share are compiled once per batch and not once per file. File-local helpers
# therefore carry names of their own file (two files' anonymous namespaces meet in one batch), and the test
# fakes shared by a folder's files carry names of their own fake set (a file's `using namespace` reaches every
# file after it in the batch).
function(linko_unity target)
  if(LINKO_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${LINKO_UNITY_BATCH})
  endif()
endfunction()

# The fuzzer's coverage counters, where the fuzz programs need them.
function(linko_fuzz_coverage target)
  if(LINKO_COVERAGE_OPTIONS)
    target_compile_options(${target} PRIVATE ${LINKO_COVERAGE_OPTIONS})
  endif()
endfunction()

# One static library per source layer; its sources are every .cpp below src/<layer>. PCH names the headers it
# precompiles (std, core or widgets: cmake/pch.cmake).
function(linko_layer name)
  cmake_parse_arguments(L "" "PCH" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/src/${name}/*.cpp ${CMAKE_SOURCE_DIR}/src/${name}/*.h
       ${CMAKE_SOURCE_DIR}/src/${name}/*.qrc)
  set(has_cpp OFF)
  foreach(s ${srcs})
    if(s MATCHES "\\.cpp$")
      set(has_cpp ON)
    endif()
  endforeach()
  if(has_cpp)
    add_library(linko_${name} STATIC ${srcs})
    target_include_directories(linko_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(linko_${name} PUBLIC ${L_DEPS})
    if(L_PCH)
      linko_precompile(linko_${name} ${L_PCH})
    endif()
    linko_unity(linko_${name})
    linko_fuzz_coverage(linko_${name})
  else()
    add_library(linko_${name} INTERFACE)
    target_include_directories(linko_${name} INTERFACE ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(linko_${name} INTERFACE ${L_DEPS})
  endif()
endfunction()

# The layer rule, checked at every build: a file includes only headers of its own layer or of layers below it
# (common < platform < net < sim < app < netui, dispatch < devices), and common, net and sim include no
# Qt Widgets header. See cmake/check_layers.cmake.
function(linko_layer_check)
  get_target_property(widgets_dirs Qt6::Widgets INTERFACE_INCLUDE_DIRECTORIES)
  set(widgets_headers "")
  foreach(d ${widgets_dirs})
    if(d MATCHES "QtWidgets$")
      file(GLOB hs RELATIVE ${d} ${d}/Q*)
      list(APPEND widgets_headers ${hs})
    endif()
  endforeach()
  string(REPLACE ";" "," widgets_headers "${widgets_headers}")
  file(WRITE ${CMAKE_BINARY_DIR}/widgets_headers.txt "${widgets_headers}")
  add_custom_target(linko_layer_check ALL
    COMMAND ${CMAKE_COMMAND} -DSRC=${CMAKE_SOURCE_DIR}/src -DWIDGETS=${CMAKE_BINARY_DIR}/widgets_headers.txt
            -P ${CMAKE_SOURCE_DIR}/cmake/check_layers.cmake
    COMMENT "Checking the layer rule"
    VERBATIM)
  foreach(l common platform net sim app netui dispatch devices)
    add_dependencies(linko_${l} linko_layer_check)
  endforeach()
endfunction()
