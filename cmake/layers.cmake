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
