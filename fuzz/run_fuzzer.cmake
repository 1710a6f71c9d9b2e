# Runs a fuzz target the way CTest does, with a temporary folder of its own as TMPDIR, and
# fails when the target fails or leaves anything in that folder (a machine root it did not
# remove, above all), so that test runs do not fill the temporary directory.
#
# Two runs, one for each way a libFuzzer run ends normally: a few inputs (-runs), then the
# timed run over the corpus (-max_total_time). An input that runs longer than two minutes fails
# the run, saved as a timeout-* file beside it, rather than holding the test up unseen.
#
# MAX_LEN, when not empty, is the longest input the runs try (-max_len).
#
#   cmake -DFUZZER=<program> -DWORK=<folder, emptied first> -DSECONDS=<n> -DCORPUS=<new inputs>
#         -DSEEDS=<seed folder> [-DMAX_LEN=<bytes>] -P run_fuzzer.cmake
foreach(variable FUZZER WORK SECONDS CORPUS SEEDS)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "run_fuzzer.cmake needs -D${variable}=...")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(ENV{TMPDIR} "${WORK}")

set(length_options)
if(MAX_LEN)
  set(length_options -max_len=${MAX_LEN})
endif()

function(run_fuzzer)
  execute_process(COMMAND "${FUZZER}" -timeout=120 ${length_options} ${ARGN} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${FUZZER} ${ARGN}: exit status ${result}")
  endif()
  file(GLOB left LIST_DIRECTORIES true "${WORK}/*" "${WORK}/.*")
  if(left)
    file(REMOVE_RECURSE ${left})
    message(FATAL_ERROR "${FUZZER} ${ARGN} left these in its temporary directory: ${left}")
  endif()
endfunction()

# The seeds make sure the short run reaches the target's set-up; what it finds is thrown away.
set(scratch "${WORK}-inputs")
file(REMOVE_RECURSE "${scratch}")
file(MAKE_DIRECTORY "${scratch}")
run_fuzzer(-runs=50 "${scratch}" "${SEEDS}")
file(REMOVE_RECURSE "${scratch}")
run_fuzzer(-max_total_time=${SECONDS} -rss_limit_mb=2048 "${CORPUS}" "${SEEDS}")
file(REMOVE_RECURSE "${WORK}")
