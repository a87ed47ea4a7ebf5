# What `cmake --install` lays out under the prefix:
#
#   lib/iris-logon/      (IRIS_INSTALL_DIR) the programs, the engine, bridge and tile libraries and the
#                        logon interface's stand-in libraries, camera.cfg, and state-folder.cfg naming
#                        the state folder (IRIS_STATE_DIR), where enlista makes the installation's
#                        secrets at its first start; nothing is written here at run time
#   bin/                 relative links to the programs
#   include/iris-logon/  the engine's public headers
#   lib/pkgconfig/       tarsel.pc
#   share/man/man1/      the programs' manual pages
#   share/doc/iris-logon/ LICENSE, README.md and docs/ (the documents it links to)
#
# The programs and the bridge find their libraries through RUNPATH $ORIGIN, so the folder can be read by
# itself; the programs locate their settings and data files from their own real path (links resolved).

include(GNUInstallDirs)

# The install sets every mode itself, whatever the umask of whoever installs: the folders it makes 0755,
# programs and libraries 0755, data files 0644. The logon tile and the programs refuse a folder, program or
# library that group or others can write.
set(iris_executable_permissions OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(iris_data_permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${iris_executable_permissions})
# CMake makes its folders under the umask all the same, so the install makes them first itself.
set(iris_install_folders ${IRIS_INSTALL_DIR} ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_INCLUDEDIR}/iris-logon lib/pkgconfig
    ${CMAKE_INSTALL_DATAROOTDIR}/doc/iris-logon/docs ${CMAKE_INSTALL_MANDIR}/man1)
install(CODE "set(IRIS_INSTALL_FOLDERS \"${iris_install_folders}\")
include(\"${CMAKE_CURRENT_LIST_DIR}/install_folders.cmake\")")

# The programs of the product: the two desktop programs, the stand-in for the logon interface that drives
# the tile, the camera check over the engine library and the still-image tool. (make-eye and eye-survey
# are test tools built on the test-support library and stay in the build tree.)
set(iris_programs gatekin enlista logon-host tarsel-capture iris-offline)
install(TARGETS ${iris_programs} RUNTIME DESTINATION ${IRIS_INSTALL_DIR} PERMISSIONS ${iris_executable_permissions})

# The installation folder as the install scripts name it.
if(IS_ABSOLUTE "${IRIS_INSTALL_DIR}")
  set(iris_installed_dir "\$ENV{DESTDIR}${IRIS_INSTALL_DIR}")
else()
  set(iris_installed_dir "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${IRIS_INSTALL_DIR}")
endif()

# The engine library with its development link (pkg-config users link -ltarsel); the bridge has no
# installed header, so only its run-time names. The tile keeps its plain name: it is loaded by path.
install(TARGETS tarsel LIBRARY DESTINATION ${IRIS_INSTALL_DIR} PERMISSIONS ${iris_executable_permissions})
install(TARGETS bridge LIBRARY DESTINATION ${IRIS_INSTALL_DIR} NAMELINK_SKIP PERMISSIONS ${iris_executable_permissions})
install(TARGETS logtile LIBRARY DESTINATION ${IRIS_INSTALL_DIR} PERMISSIONS ${iris_executable_permissions})
# Our stand-ins for the logon interface's system libraries (COM and credential UI), which the tile and
# logon-host share: one task allocator between them.
install(TARGETS platform_com platform_credui LIBRARY DESTINATION ${IRIS_INSTALL_DIR} NAMELINK_SKIP
        PERMISSIONS ${iris_executable_permissions})
# The engine's settings (the frame-staleness limit); without the file the engine says so on standard error.
install(FILES ${PROJECT_SOURCE_DIR}/apps/authentication/camera.cfg DESTINATION ${IRIS_INSTALL_DIR}
        PERMISSIONS ${iris_data_permissions})

# Run paths. Installed, a program or library finds the project's libraries beside itself (INSTALL_RPATH
# "$ORIGIN", set with the target); in the build tree it needs their build folders too. CMake would link the
# build tree's file with the build folders and pad that run path for the install's rewrite in place, and the
# padding is an empty element, which the loader takes for the current folder, wherever the program is
# started (and the demo runs these as root). So each installed target is linked with its build-tree run
# path in full (its BUILD_RPATH, then the folders of the project's shared libraries it links), which CMake
# then leaves alone, and the install sets the installed file's own run path.
set(iris_installed_targets ${iris_programs} tarsel bridge logtile platform_com platform_credui)
foreach(target IN LISTS iris_installed_targets)
  get_target_property(build_path ${target} BUILD_RPATH)
  get_target_property(installed_path ${target} INSTALL_RPATH)
  if(NOT build_path)
    set(build_path)
  endif()
  if(NOT installed_path)
    set(installed_path)
  endif()
  iris_link_closure(${target} linked)
  foreach(library IN LISTS linked)
    get_target_property(type ${library} TYPE)
    get_target_property(imported ${library} IMPORTED)
    if(type STREQUAL "SHARED_LIBRARY" AND NOT imported)
      list(APPEND build_path "$<TARGET_FILE_DIR:${library}>")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES build_path)
  if(NOT build_path)
    continue()
  endif()
  set_target_properties(${target} PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "${build_path}")
  set(file "${iris_installed_dir}/$<TARGET_FILE_NAME:${target}>")
  if(installed_path)
    list(JOIN installed_path ":" installed_path)
    install(CODE "file(RPATH_SET FILE \"${file}\" NEW_RPATH \"${installed_path}\")")
  else()
    install(CODE "file(RPATH_REMOVE FILE \"${file}\")")
  endif()
endforeach()

# The authentication program takes the file name IRIS_GATEKIN_PATH gives it.
get_filename_component(iris_gatekin_name "${IRIS_GATEKIN_PATH}" NAME)
if(NOT iris_gatekin_name STREQUAL "gatekin")
  install(CODE "file(RENAME \"${iris_installed_dir}/gatekin\" \"${iris_installed_dir}/${iris_gatekin_name}\")")
endif()

# bin/NAME -> the program in the installation folder; made in the build tree and installed as links.
set(iris_link_dir ${PROJECT_BINARY_DIR}/install-links)
file(MAKE_DIRECTORY ${iris_link_dir})
if(IS_ABSOLUTE "${IRIS_INSTALL_DIR}")
  set(iris_link_target_dir "${IRIS_INSTALL_DIR}")
else()
  set(iris_link_target_dir "../${IRIS_INSTALL_DIR}")
endif()
foreach(program IN LISTS iris_programs)
  set(installed_name ${program})
  if(program STREQUAL "gatekin")
    set(installed_name ${iris_gatekin_name})
  endif()
  file(CREATE_LINK "${iris_link_target_dir}/${installed_name}" ${iris_link_dir}/${program} SYMBOLIC)
  install(FILES ${iris_link_dir}/${program} DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()

# The engine's public header, and the template settings a program that cannot read the installation's
# (any user but root) chooses for the engine.
install(FILES ${PROJECT_SOURCE_DIR}/engine/api/vextor3_api.h ${PROJECT_SOURCE_DIR}/template/iris_template_settings.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/iris-logon PERMISSIONS ${iris_data_permissions})
# The pkg-config file, naming the prefix as it is configured; the install writes it again for the prefix
# installed to (install_state.cmake.in).
set(IRIS_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
include(${CMAKE_CURRENT_LIST_DIR}/tarsel_pc_paths.cmake)
configure_file(${CMAKE_CURRENT_LIST_DIR}/tarsel.pc.in ${PROJECT_BINARY_DIR}/tarsel.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tarsel.pc DESTINATION lib/pkgconfig PERMISSIONS ${iris_data_permissions})

install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/iris-logon
        PERMISSIONS ${iris_data_permissions})
# The documents the README links to, in the same relative place beside it, so that its links hold.
file(GLOB iris_documents CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${iris_documents} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/iris-logon/docs
        PERMISSIONS ${iris_data_permissions})
list(TRANSFORM iris_programs PREPEND ${PROJECT_SOURCE_DIR}/man/ OUTPUT_VARIABLE iris_manual_pages)
list(TRANSFORM iris_manual_pages APPEND .1)
install(FILES ${iris_manual_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 PERMISSIONS ${iris_data_permissions})

# state-folder.cfg and tarsel.pc, written at install time for the prefix installed to, and the warning when
# the tile would not find this gatekin.
configure_file(${CMAKE_CURRENT_LIST_DIR}/install_state.cmake.in ${PROJECT_BINARY_DIR}/install_state.cmake @ONLY)
install(SCRIPT ${PROJECT_BINARY_DIR}/install_state.cmake)
