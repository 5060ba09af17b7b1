# Run by ctest after the tests (CTEST_CUSTOM_POST_TEST): when the reference
# pictures are missing, one line says how many of the tests just run skipped
# for want of them, counted from ctest's log of the run.
#
#   cmake -DIMAGES=DIR -DLOG=Testing/Temporary/LastTest.log -P shared_images_note.cmake
# While ctest runs its post-test commands, the run's log still has its
# temporary name.
if(EXISTS "${LOG}.tmp")
  set(LOG "${LOG}.tmp")
endif()
if(IS_DIRECTORY "${IMAGES}" OR NOT EXISTS "${LOG}")
  return()
endif()
file(READ "${LOG}" log)
set(reason "needs the reference pictures in ../shared/images")
# GoogleTest cases: each skipped one prints the reason once.
string(REGEX MATCHALL "Skipped\r?\n${reason}" cases "${log}")
list(LENGTH cases count)
# pytest cases: "SKIPPED [N] file:line: reason" with -rs.
string(REGEX MATCHALL "SKIPPED \\[[0-9]+\\] [^\n]*${reason}" lines "${log}")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^SKIPPED \\[([0-9]+)\\].*" "\\1" n "${line}")
  math(EXPR count "${count} + ${n}")
endforeach()
if(count GREATER 0)
  message(NOTICE "${count} tests need the reference pictures in ../shared/images; see README")
endif()
