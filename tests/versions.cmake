# Every program and the Python module say the project's version, VERSION:
#   cmake -DVERSION=x.y.z -DREMEZFIR=path -DFIRDESIGN=path
#         [-DPYTHON=interpreter -DMODULE_DIR=folder] -P versions.cmake
function(expect_output what expected)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE out RESULT_VARIABLE status)
  string(STRIP "${out}" out)
  if(NOT status EQUAL 0 OR NOT out STREQUAL expected)
    message(FATAL_ERROR "${what}: \"${out}\" (status ${status}), expected \"${expected}\"")
  endif()
  message(STATUS "${what}: ${out}")
endfunction()

expect_output("remezfir --version" "remezfir ${VERSION}" ${REMEZFIR} --version)
expect_output("firdesign --version" "firdesign ${VERSION}" ${FIRDESIGN} --version)
if(PYTHON)
  expect_output("remezfir.__version__" "${VERSION}"
                ${CMAKE_COMMAND} -E env PYTHONPATH=${MODULE_DIR} PYTHONDONTWRITEBYTECODE=1
                ${PYTHON} -c "print(__import__('remezfir').__version__)")
endif()
