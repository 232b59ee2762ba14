# cmake -DROOT=<source dir> -P layers.cmake
# The folders of the classic program include only what their libraries link
# (see the top-level CMakeLists.txt): an include against the direction fails.
cmake_minimum_required(VERSION 3.20)
set(allowed_base base)
set(allowed_remez base remez)
set(allowed_console base console)
set(allowed_design base remez console design)

set(bad "")
foreach(folder base remez console design)
  file(GLOB sources ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cpp)
  foreach(src ${sources})
    file(STRINGS ${src} includes REGEX "^#include \"[^/\"]+/")
    foreach(line ${includes})
      string(REGEX REPLACE "^#include \"([^/\"]+)/.*" "\\1" target "${line}")
      if(NOT target IN_LIST allowed_${folder})
        file(RELATIVE_PATH rel ${ROOT} ${src})
        list(APPEND bad "${rel}: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(bad)
  list(JOIN bad "\n  " text)
  message(FATAL_ERROR "includes against the direction of the libraries:\n  ${text}")
endif()
message(STATUS "the includes follow design -> remez, console -> base")

