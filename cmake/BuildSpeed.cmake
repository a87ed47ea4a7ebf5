# Build-speed settings: a faster linker when one is installed, and each test program compiled as one
# unit (the GoogleTest and library headers are then read once per program instead of once per file).
# None of them changes what is built or tested.

include(CheckLinkerFlag)

option(IRIS_FAST_LINKER "Link with mold or lld when the compiler can use one" ON)
option(IRIS_UNITY_TESTS "Compile each test program as one combined source unit" ON)

if(IRIS_FAST_LINKER AND NOT CMAKE_LINKER_TYPE)
  foreach(linker mold lld)
    check_linker_flag(CXX "-fuse-ld=${linker}" IRIS_HAVE_LD_${linker})
    if(IRIS_HAVE_LD_${linker})
      add_link_options(-fuse-ld=${linker})
      message(STATUS "Linking with ${linker}")
      break()
    endif()
  endforeach()
endif()

# iris_speed_up_test(target): one test program compiled as one combined unit (a precompiled header would
# only add work, as the unit reads the headers once anyway). All of a program's test files share that
# unit, so file-scope helpers of two test files (anonymous namespace or static) must differ in name; one
# unit for the whole program keeps that rule the same whichever files are added later.
function(iris_speed_up_test target)
  if(IRIS_UNITY_TESTS)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
    # The combined unit includes the test files, and GCC then warns about every fixture in an anonymous
    # namespace as if it sat in a header.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()
