# Copies the name of the build folder that built ui/dist last (the file BUILT_BY) into this build
# folder's NOTE, writing NOTE only when the name differs, so that an unchanged name rebuilds nothing.
#   cmake -DBUILT_BY=ui/.dist-built-by -DNOTE=<build>/ui/ui_dist_built_by.txt -P dist_built_by.cmake
set(built_by "")
if(EXISTS "${BUILT_BY}")
  file(READ "${BUILT_BY}" built_by)
endif()
if(EXISTS "${NOTE}")
  file(READ "${NOTE}" noted)
  if(noted STREQUAL built_by)
    return()
  endif()
endif()
file(WRITE "${NOTE}" "${built_by}")
