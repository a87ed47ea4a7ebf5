# cmake -DFOLDER=<folder> -DPROGRAMS=<file;...> -DDATA=<file;...> -DBUILT=<file;...> -P stage_logon_set.cmake
#
# Lays out one logon set in FOLDER (no installation: its tile and programs still reach the build tree's
# other libraries through their run paths), with the permissions set here whatever the umask: the folder
# 0755, the programs and libraries copied from PROGRAMS and those already built into the folder (BUILT)
# 0755, the data files from DATA 0644, development.cfg (0644), which lets the programs of this folder take
# the simulated camera, its pictures and a trace file from the environment, and state-folder.cfg (0644),
# which makes the folder its own state folder.
# Only files that changed are copied.
foreach(var FOLDER PROGRAMS DATA)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "stage_logon_set.cmake needs -D${var}=...")
  endif()
endforeach()

set(executable OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(readable OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

file(MAKE_DIRECTORY "${FOLDER}")
file(CHMOD "${FOLDER}" DIRECTORY_PERMISSIONS ${executable})
# Links are copied as the files they lead to (a library under its run-time name).
function(stage_copy files permissions)
  foreach(file IN LISTS files)
    get_filename_component(name "${file}" NAME)
    file(COPY_FILE "${file}" "${FOLDER}/${name}" ONLY_IF_DIFFERENT)
    file(CHMOD "${FOLDER}/${name}" PERMISSIONS ${permissions})
  endforeach()
endfunction()
stage_copy("${PROGRAMS}" "${executable}")
stage_copy("${DATA}" "${readable}")
foreach(built IN LISTS BUILT)
  file(CHMOD "${built}" PERMISSIONS ${executable})
endforeach()
set(development "${FOLDER}/development.cfg")
file(WRITE "${development}" "environment = on\n")
file(CHMOD "${development}" PERMISSIONS ${readable})
# The staged set keeps its secrets, registrations and lock beside its programs, inside the build tree.
set(state "${FOLDER}/state-folder.cfg")
file(WRITE "${state}" "# This set's state folder: its own folder.\nstate = .\n")
file(CHMOD "${state}" PERMISSIONS ${readable})
