# The source and build folders' paths stay out of what is built: file names the code names (__FILE__ in
# checks and messages) and the debug information name the sources relative to the source folder, so an
# installation does not tell where it was built, and two builds of the same sources in different folders
# give the same files. A debugger finds the sources from the source folder (or with its source path set
# to it).
#
# What holds for every compiler: a file name that one map matches takes that map's replacement. Which map
# wins when two match differs (GCC takes the last given, Clang 14 the longest, newer Clang the first), so
# no name is left to two maps: when one folder lies inside the other, only the outer one is mapped. The
# source folder becomes ".", the build folder "build"; a build folder inside the source folder (the usual
# build/) then reads ./build/..., and a source folder inside the build folder build/<its place>.

include(CheckCXXCompilerFlag)

check_cxx_compiler_flag(-ffile-prefix-map=/a=b IRIS_HAVE_FILE_PREFIX_MAP)
if(IRIS_HAVE_FILE_PREFIX_MAP)
  cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${PROJECT_BINARY_DIR}" NORMALIZE build_in_source)
  cmake_path(IS_PREFIX PROJECT_BINARY_DIR "${PROJECT_SOURCE_DIR}" NORMALIZE source_in_build)
  if(NOT build_in_source)
    add_compile_options(-ffile-prefix-map=${PROJECT_BINARY_DIR}=build)
  endif()
  if(NOT source_in_build OR build_in_source)
    add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.)
  endif()
else()
  message(WARNING "The compiler cannot map file names (-ffile-prefix-map): the source and build folders' "
                  "paths stay in the programs and libraries built")
endif()
