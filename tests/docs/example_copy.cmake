# docs/library.md shows examples/simple.c whole, in its first C block: the
# two must agree, or a reader copies a program that is not the one built and
# tested.
file(READ "${ROOT}/docs/library.md" doc)
file(READ "${ROOT}/examples/simple.c" example)
string(FIND "${doc}" "```c\n" start)
if(start LESS 0)
  message(FATAL_ERROR "docs/library.md: no C block")
endif()
math(EXPR start "${start} + 5")
string(SUBSTRING "${doc}" ${start} -1 rest)
string(FIND "${rest}" "```" stop)
string(SUBSTRING "${rest}" 0 ${stop} shown)
if(NOT shown STREQUAL example)
  message(FATAL_ERROR "docs/library.md's first C block differs from examples/simple.c")
endif()
