# Installs the built library into a scratch prefix and proves the package
# works for others: a small outside program finds it with find_package(ncnn)
# and runs, and this project's programs build against it with
# USE_SYSTEM_NCNN=ON (their code then sees only the installed headers).
#
# cmake -DBUILD_DIR=<project build> -DSOURCE_DIR=<project source> -DWORK_DIR=<scratch>
#       -DCONFIG=<Release...> -DGENERATOR=<...> -DCXX_COMPILER=<...> -DC_COMPILER=<...>
#       [-DUPSCAYL_DIR=<package>] [-DJOBS=<n>]
#       [-DCONFORM_CHECK_DIR=<checker source> -DCONFORM_CASES="<case folders>"]
#       -P check_installed_package.cmake
#
# With CONFORM_CHECK_DIR (the recorded cases' own checker, where it is
# available) the checker is built against the package too and runs the cases.

foreach(var BUILD_DIR SOURCE_DIR WORK_DIR CONFIG GENERATOR CXX_COMPILER C_COMPILER)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "check_installed_package: ${var} is not set")
  endif()
endforeach()
if(NOT JOBS)
  set(JOBS 4)
endif()

function(run step)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${step} failed (${rc}):\n${out}\n${err}")
  endif()
  message(STATUS "${step}: ok")
endfunction()

set(prefix ${WORK_DIR}/prefix)
set(consumer_build ${WORK_DIR}/consumer)
# kept between runs, so that a second run only relinks
set(programs_build ${WORK_DIR}/system-ncnn)
file(REMOVE_RECURSE ${prefix} ${consumer_build})

run("install into ${prefix}"
  ${CMAKE_COMMAND} --install ${BUILD_DIR}/inference --prefix ${prefix} --config ${CONFIG})

set(ncnn_dir ${prefix}/lib/cmake/ncnn)
foreach(file ${ncnn_dir}/ncnnConfig.cmake ${prefix}/include/ncnn/net.h ${prefix}/include/ncnn/gpu.h)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "the install gave no ${file}")
  endif()
endforeach()

set(compilers -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_C_COMPILER=${C_COMPILER})

run("configure the outside program"
  ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/consumer -B ${consumer_build} -G ${GENERATOR}
  -DCMAKE_BUILD_TYPE=${CONFIG} ${compilers} -Dncnn_DIR=${ncnn_dir})
run("build the outside program"
  ${CMAKE_COMMAND} --build ${consumer_build} --config ${CONFIG} -j ${JOBS})
find_program(consumer_exe ncnn_consumer PATHS ${consumer_build} ${consumer_build}/${CONFIG} NO_DEFAULT_PATH REQUIRED)
run("run the outside program" ${consumer_exe})

if(CONFORM_CHECK_DIR AND EXISTS ${CONFORM_CHECK_DIR}/CMakeLists.txt)
  set(check_build ${WORK_DIR}/conform-check)
  file(REMOVE_RECURSE ${check_build})
  run("configure the recorded cases' checker"
    ${CMAKE_COMMAND} -S ${CONFORM_CHECK_DIR} -B ${check_build} -G ${GENERATOR}
    -DCMAKE_BUILD_TYPE=${CONFIG} ${compilers} -Dncnn_DIR=${ncnn_dir})
  run("build the recorded cases' checker"
    ${CMAKE_COMMAND} --build ${check_build} --config ${CONFIG} -j ${JOBS})
  find_program(check_exe conform-check PATHS ${check_build} ${check_build}/${CONFIG} NO_DEFAULT_PATH REQUIRED)
  set(cases "")
  foreach(dir ${CONFORM_CASES})
    if(IS_DIRECTORY ${dir})
      list(APPEND cases ${dir})
    endif()
  endforeach()
  run("run the recorded cases through the package" ${check_exe} ${cases})
endif()

set(upscayl "")
if(UPSCAYL_DIR)
  set(upscayl -DORVEN_UPSCAYL_DIR=${UPSCAYL_DIR})
endif()
run("configure the project with USE_SYSTEM_NCNN=ON"
  ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${programs_build} -G ${GENERATOR}
  -DCMAKE_BUILD_TYPE=${CONFIG} ${compilers}
  -DUSE_SYSTEM_NCNN=ON -Dncnn_DIR=${ncnn_dir} -DORVEN_BUILD_BENCH=OFF ${upscayl})
run("build keld and tarvo against the installed package"
  ${CMAKE_COMMAND} --build ${programs_build} --config ${CONFIG} -j ${JOBS} --target keld tarvo)
