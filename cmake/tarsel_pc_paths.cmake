# The paths tarsel.pc names, from IRIS_PC_PREFIX (the install prefix) and IRIS_INSTALL_DIR (the program
# folder, relative to the prefix or absolute): IRIS_PC_PREFIX normalised, without a closing "/" (so "/"
# becomes empty), and IRIS_PC_LIBDIR, "${prefix}/<folder>" or the absolute folder. Included when
# configuring and by the install script, so that both write the same file for the same prefix.
cmake_path(NORMAL_PATH IRIS_PC_PREFIX)
string(REGEX REPLACE "/$" "" IRIS_PC_PREFIX "${IRIS_PC_PREFIX}")
if(IS_ABSOLUTE "${IRIS_INSTALL_DIR}")
  set(IRIS_PC_LIBDIR "${IRIS_INSTALL_DIR}")
  cmake_path(NORMAL_PATH IRIS_PC_LIBDIR)
else()
  set(IRIS_PC_LIBDIR "\${prefix}/${IRIS_INSTALL_DIR}")
endif()
