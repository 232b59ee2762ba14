# remezfir_library(NAME [TARGET target] [EXPORT set] [INTERNAL]
#                  SOURCES files... DEPENDS targets... PRIVATE targets... HEADERS files...)
# One folder of the project as a static library, alias remezfir::NAME, linking
# DEPENDS publicly and PRIVATE privately, installed as libremezfir_NAME.a with
# its HEADERS under include/remezfir/<folder>/ and exported as remezfir::NAME
# in the package's export set EXPORT (default remezfirClassic, the classic
# program's).  An INTERNAL library (the parts of a program) is neither
# installed nor exported.  The target is remezfir_NAME unless TARGET names it
# otherwise.  The sources are listed, never globbed: a new file is one more
# name in its folder's list.
function(remezfir_library name)
  cmake_parse_arguments(ARG "INTERNAL" "TARGET;EXPORT" "SOURCES;DEPENDS;PRIVATE;HEADERS" ${ARGN})
  if(NOT ARG_TARGET)
    set(ARG_TARGET remezfir_${name})
  endif()
  if(NOT ARG_EXPORT)
    set(ARG_EXPORT remezfirClassic)
  endif()
  add_library(${ARG_TARGET} STATIC ${ARG_SOURCES})
  add_library(remezfir::${name} ALIAS ${ARG_TARGET})
  set_target_properties(${ARG_TARGET} PROPERTIES EXPORT_NAME ${name} OUTPUT_NAME remezfir_${name})
  target_include_directories(${ARG_TARGET} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<INSTALL_INTERFACE:${REMEZFIR_INCLUDE_INSTALL_DIR}>)
  target_compile_features(${ARG_TARGET} PUBLIC cxx_std_20)
  if(ARG_DEPENDS)
    target_link_libraries(${ARG_TARGET} PUBLIC ${ARG_DEPENDS})
  endif()
  if(ARG_PRIVATE)
    target_link_libraries(${ARG_TARGET} PRIVATE ${ARG_PRIVATE})
  endif()
  if(ARG_INTERNAL)
    return()
  endif()
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  install(TARGETS ${ARG_TARGET} EXPORT ${ARG_EXPORT}
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES ${ARG_HEADERS} DESTINATION ${REMEZFIR_INCLUDE_INSTALL_DIR}/${folder})
endfunction()

# remezfir_test_program(NAME SOURCES files... LIBRARIES targets...
#                       [DEFINITIONS definitions...] [DISCOVER arguments...])
# A GoogleTest program of the suite, its tests registered with ctest by their
# own names (gtest_discover_tests, with DISCOVER's further arguments, such as
# PROPERTIES).  It links LIBRARIES and GoogleTest with its main.
include(GoogleTest)
function(remezfir_test_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES;DEFINITIONS;DISCOVER" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} GTest::gtest GTest::gtest_main)
  if(ARG_DEFINITIONS)
    target_compile_definitions(${name} PRIVATE ${ARG_DEFINITIONS})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 ${ARG_DISCOVER})
endfunction()
