# Run by `cmake --install` before anything is copied: makes the folders the install writes into, each
# missing one 0755. CMake's own folders would take the umask of whoever installs (0700 under umask 077,
# which no other user could enter); folders that exist already are left as they are.
# IRIS_INSTALL_FOLDERS: the destinations, absolute or relative to the prefix.
foreach(destination IN LISTS IRIS_INSTALL_FOLDERS)
  if(IS_ABSOLUTE "${destination}")
    set(folder "$ENV{DESTDIR}${destination}")
  else()
    set(folder "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${destination}")
  endif()
  cmake_path(NORMAL_PATH folder)
  set(missing)
  while(NOT EXISTS "${folder}")
    list(PREPEND missing "${folder}")
    get_filename_component(folder "${folder}" DIRECTORY)
  endwhile()
  foreach(made IN LISTS missing)
    file(MAKE_DIRECTORY "${made}")
    file(CHMOD "${made}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                               WORLD_READ WORLD_EXECUTE)
  endforeach()
endforeach()
