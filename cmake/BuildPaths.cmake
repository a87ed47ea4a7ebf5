# The source and build folders' paths stay out of what is built: file names the code names (__FILE__ in
# checks and messages) and the debug information name the sources relative to the source folder, so an
# installation does not tell where it was built, and two builds of the same sources in different folders
# give the same files. A debugger finds the sources from the source folder (or with its source path set
# to it).
#
# GCC and Clang try the last matching map first: the build folder's map comes first, so that a build
# folder inside the source folder becomes ./build-folder, and one elsewhere "build".

include(CheckCXXCompilerFlag)

check_cxx_compiler_flag(-ffile-prefix-map=/a=b IRIS_HAVE_FILE_PREFIX_MAP)
if(IRIS_HAVE_FILE_PREFIX_MAP)
  add_compile_options(-ffile-prefix-map=${PROJECT_BINARY_DIR}=build -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.)
else()
  message(WARNING "The compiler cannot map file names (-ffile-prefix-map): the source and build folders' "
                  "paths stay in the programs and libraries built")
endif()
