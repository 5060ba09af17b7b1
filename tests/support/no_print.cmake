# Fails when a source of the codec library (src/ but src/extra/, which the
# library does not carry, and the public header) prints: a call of the C
# library's printing functions, a C++ stream, or a use of the standard
# streams. The library reports through its statuses and messages only.
#
#   cmake -DROOT=<repository> -P tests/support/no_print.cmake
if(NOT ROOT)
  message(FATAL_ERROR "no ROOT given")
endif()
file(GLOB_RECURSE sources ${ROOT}/src/*.cc ${ROOT}/src/*.h ${ROOT}/include/*.h)
list(FILTER sources EXCLUDE REGEX "/src/extra/")
set(call "(^|[^A-Za-z0-9_])(printf|vprintf|fprintf|vfprintf|puts|fputs|putchar|putc|fputc|perror|fwrite|write)[ \t]*\\(")
set(stream "(std::(cout|cerr|clog|wcout|wcerr)|[^A-Za-z0-9_](stdout|stderr)[^A-Za-z0-9_]|#include[ \t]*<(iostream|ostream)>)")
set(found "")
foreach(f ${sources})
  # One entry a line (a line with a ';' gives several, which matters not).
  file(STRINGS ${f} lines)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "//.*$" "" code "${line}")
    if(code MATCHES "${call}" OR code MATCHES "${stream}")
      file(RELATIVE_PATH rel ${ROOT} ${f})
      string(APPEND found "  ${rel}: ${line}\n")
    endif()
  endforeach()
endforeach()
list(LENGTH sources count)
if(count LESS 20)
  message(FATAL_ERROR "only ${count} library sources found under ${ROOT}/src")
endif()
if(found)
  message(FATAL_ERROR "the library prints:\n${found}")
endif()
message(STATUS "${count} library sources, none prints")
