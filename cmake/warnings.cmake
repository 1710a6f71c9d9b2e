# Warnings for the system's own code; -Werror stays off so a new compiler's
# warning cannot break a release build, but scripts/test builds with it on.
set(QUMOC_WARNINGS -Wall -Wextra)
option(QUMOC_WERROR "Treat warnings as errors" OFF)
if(QUMOC_WERROR)
  list(APPEND QUMOC_WARNINGS -Werror)
endif()

function(qumoc_target_defaults target)
  target_compile_options(${target} PRIVATE ${QUMOC_WARNINGS})
endfunction()
