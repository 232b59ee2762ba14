# remezfir_library(NAME EXPORT_NAME SOURCES... DEPENDS targets... HEADERS files...)
# One folder of the classic program as a static library remezfir_NAME, alias
# remezfir::NAME, linking the libraries below it, and installed with its
# headers under include/remezfir/<folder>/.
function(remezfir_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;HEADERS" ${ARGN})
  add_library(remezfir_${name} STATIC ${ARG_SOURCES})
  add_library(remezfir::${name} ALIAS remezfir_${name})
  set_target_properties(remezfir_${name} PROPERTIES EXPORT_NAME ${name})
  target_include_directories(remezfir_${name} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<INSTALL_INTERFACE:${REMEZFIR_INCLUDE_INSTALL_DIR}>)
  target_compile_features(remezfir_${name} PUBLIC cxx_std_20)
  if(ARG_DEPENDS)
    target_link_libraries(remezfir_${name} PUBLIC ${ARG_DEPENDS})
  endif()
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  install(TARGETS remezfir_${name} EXPORT remezfirClassic
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES ${ARG_HEADERS} DESTINATION ${REMEZFIR_INCLUDE_INSTALL_DIR}/${folder})
endfunction()
