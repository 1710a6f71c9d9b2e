# Warnings for the system's own code; -Werror stays off so a new compiler's
# warning cannot break a release build, but scripts/test builds with it on.
set(QUMOC_WARNINGS -Wall -Wextra)
# g++ 12 at -O2 reports -Wrestrict inside libstdc++'s own std::string concatenation (a
# known false positive of that release); it says nothing about our code.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND QUMOC_WARNINGS -Wno-restrict)
endif()
option(QUMOC_WERROR "Treat warnings as errors" OFF)
if(QUMOC_WERROR)
  list(APPEND QUMOC_WARNINGS -Werror)
endif()

function(qumoc_target_defaults target)
  target_compile_options(${target} PRIVATE ${QUMOC_WARNINGS})
endfunction()
