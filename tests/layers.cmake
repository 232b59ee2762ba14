# cmake -DROOT=<source dir> -P layers.cmake
# Every folder of the tree that holds C++ includes only what its libraries
# link (see the top-level CMakeLists.txt and each folder's): an include of
# the project's ("folder/file.h") against the direction fails, with its file
# and line.  A folder holding C++ without a rule here fails too, so that a
# new folder gets one.  Build folders (build*) and hidden ones are not the
# tree's.
cmake_minimum_required(VERSION 3.20)

# layer(FOLDER ENTRIES...): what FOLDER's files may include besides their own
# folder's headers.  An entry is a folder (its headers, not its subfolders')
# or one header.
macro(layer folder)
  set(allowed_${folder} ${folder} ${ARGN})
  list(APPEND folders_with_rules ${folder})
endmacro()
# file_layer(FILE ENTRIES...): what one file may include besides its folder's
# entries.
macro(file_layer file)
  set(allowed_file_${file} ${ARGN})
endmacro()

# The classic program: design -> remez, console -> base.
layer(base)
layer(remez base)
layer(console base)
layer(design base remez console)
# What the classic program's tests and benchmarks share (support/memio.h).
layer(support console)
layer(tests base remez console design support)

# The modern engine: nothing but its own folder.
layer(fir)
layer(fir/tests fir)
# The front end on the engine; the classic engine's adapter also reaches the
# classic program's entry point, and nothing of the front end reaches the
# adapter but through the front end's own engines.h.
layer(frontend fir)
layer(frontend/classic fir frontend design/classic.h)
# The front end's tests install the classic engine (classic_engine.cpp).
layer(frontend/tests fir frontend frontend/classic/classic.h)
# firdesign: the commands on the front end; only `firdesign serve` on the
# server, and only main() installs the classic engine.
layer(firdesign fir frontend)
file_layer(firdesign/serve.cpp serve)
file_layer(firdesign/main.cpp frontend/classic/classic.h)
layer(firdesign/tests fir frontend)
layer(serve fir frontend)
layer(serve/tests fir frontend serve)
layer(python fir frontend frontend/classic/classic.h)
# The engines side by side: the modern one linked, the classic program run.
layer(tests/engines fir tests/runbin.h)
# A user of the installed package.
layer(tests/consumer design/classic.h fir frontend frontend/classic/classic.h)

# The benchmarks and the fuzz targets: each program what it links.
layer(bench fir)
file_layer(bench/sessions.h console support)
file_layer(bench/designs.cpp design)
file_layer(bench/onerun.cpp design)
file_layer(bench/firdesigns.cpp frontend)
file_layer(bench/overrun.cpp frontend)
layer(fuzz frontend)
file_layer(fuzz/runfuzz.cpp design)
file_layer(fuzz/specfuzz.cpp frontend/classic/classic.h)
file_layer(fuzz/flagfuzz.cpp firdesign)
file_layer(fuzz/batchfuzz.cpp firdesign frontend/classic/classic.h)
file_layer(fuzz/servefuzz.cpp serve frontend/classic/classic.h)

# verify() is independent of the engine that made the taps: its files
# include nothing of the exchange, fir/engine.h and every header that
# includes it; check.cpp too, the refusals verify() shares with design().
set(verify_files fir/verify.cpp fir/check.cpp fir/factor.h fir/policy.h fir/context.h
                 fir/parallel.cpp fir/amplitude.h
                 fir/amplitude.cpp fir/response.cpp fir/octant.h
                 fir/transform.h fir/transform.cpp fir/lanes.h fir/halt.h fir/halt.cpp
                 fir/profile.cpp fir/fir.h)

set(bad "")

# The project's includes of a file: "LINE|PATH" for each, PATH the included
# one.  The text is split on its newlines with the characters a CMake list
# treats specially masked, so that the numbers are the file's own lines.
function(project_includes file out)
  file(READ ${file} text)
  string(REGEX REPLACE "[][;\\\\]" "_" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(found "")
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+/[^\"]+)\"")
      list(APPEND found "${number}|${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# The tree's C++ files, by folder.
file(GLOB tops LIST_DIRECTORIES true RELATIVE ${ROOT} ${ROOT}/*)
set(sources "")
foreach(top ${tops})
  if(IS_DIRECTORY ${ROOT}/${top} AND NOT top MATCHES "^(build|\\.)")
    file(GLOB_RECURSE found RELATIVE ${ROOT} ${ROOT}/${top}/*.h ${ROOT}/${top}/*.cpp)
    list(APPEND sources ${found})
  endif()
endforeach()
list(SORT sources)

foreach(rel ${sources})
  get_filename_component(folder ${rel} DIRECTORY)
  if(NOT folder IN_LIST folders_with_rules)
    list(APPEND bad "${rel}: its folder ${folder} has no rule in tests/layers.cmake")
    continue()
  endif()
  set(allowed ${allowed_${folder}} ${allowed_file_${rel}})
  project_includes(${ROOT}/${rel} includes)
  foreach(entry ${includes})
    string(REGEX REPLACE "^([0-9]+)\\|(.*)$" "\\1;\\2" entry "${entry}")
    list(GET entry 0 line)
    list(GET entry 1 path)
    get_filename_component(dir ${path} DIRECTORY)
    if(NOT path IN_LIST allowed AND NOT dir IN_LIST allowed)
      list(JOIN allowed ", " reach)
      list(APPEND bad "${rel}:${line}: #include \"${path}\": ${rel} reaches only ${reach}")
    endif()
  endforeach()
endforeach()

# The exchange's headers: fir/engine.h and the fir/ headers that include one
# of them, to any depth.
set(exchange fir/engine.h)
file(GLOB fir_headers RELATIVE ${ROOT} ${ROOT}/fir/*.h)
set(grown TRUE)
while(grown)
  set(grown FALSE)
  foreach(header ${fir_headers})
    if(header IN_LIST exchange)
      continue()
    endif()
    project_includes(${ROOT}/${header} includes)
    foreach(entry ${includes})
      string(REGEX REPLACE "^[0-9]+\\|" "" path "${entry}")
      if(path IN_LIST exchange)
        list(APPEND exchange ${header})
        set(grown TRUE)
        break()
      endif()
    endforeach()
  endforeach()
endwhile()
foreach(rel ${verify_files})
  if(NOT EXISTS ${ROOT}/${rel})
    list(APPEND bad "${rel}: one of verify()'s files in tests/layers.cmake, not in the tree")
    continue()
  endif()
  project_includes(${ROOT}/${rel} includes)
  foreach(entry ${includes})
    string(REGEX REPLACE "^([0-9]+)\\|(.*)$" "\\1;\\2" entry "${entry}")
    list(GET entry 0 line)
    list(GET entry 1 path)
    if(path IN_LIST exchange)
      list(JOIN exchange ", " names)
      list(APPEND bad "${rel}:${line}: #include \"${path}\": verify()'s files include nothing "
                      "of the exchange (${names})")
    endif()
  endforeach()
endforeach()

# Every source file is built: its name stands in the CMakeLists.txt of its
# folder or the one above (a test left out of an explicit list would
# otherwise never run, silently).
foreach(rel ${sources})
  if(NOT rel MATCHES "\\.cpp$")
    continue()
  endif()
  get_filename_component(folder ${rel} DIRECTORY)
  get_filename_component(parent ${folder} DIRECTORY)
  get_filename_component(stem ${rel} NAME_WE)
  set(listed FALSE)
  foreach(dir ${folder} ${parent})
    if(EXISTS ${ROOT}/${dir}/CMakeLists.txt)
      file(READ ${ROOT}/${dir}/CMakeLists.txt lists)
      if(lists MATCHES "(^|[^A-Za-z0-9_])${stem}([^A-Za-z0-9_]|$)")
        set(listed TRUE)
      endif()
    endif()
  endforeach()
  if(NOT listed)
    list(APPEND bad "${rel}: named in no CMakeLists.txt of its folder, so never built")
  endif()
endforeach()

if(bad)
  list(JOIN bad "\n  " text)
  message(FATAL_ERROR "includes against the direction of the libraries:\n  ${text}")
endif()
list(LENGTH sources count)
list(JOIN exchange ", " names)
message(STATUS "the includes of ${count} files follow the libraries; verify()'s files include "
               "nothing of ${names}")
