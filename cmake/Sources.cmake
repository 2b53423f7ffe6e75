# Source lists are globbed so that every area adds files without touching the build.
function(rest_glob out)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${ARGN})
  list(SORT files)
  set(${out} ${files} PARENT_SCOPE)
endfunction()
