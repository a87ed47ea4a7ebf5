# Hardening of everything built: the programs and libraries read files, pipes and settings from outside,
# and enlista runs as root. IRIS_HARDENING adds, each one where the compiler or linker takes it:
#   -fstack-protector-strong        a canary in every function with a local array or a local whose address
#                                   is taken
#   -fstack-clash-protection        stack growth probed page by page
#   -fcf-protection                 indirect branch targets and shadow stack marked (x86)
#   -D_FORTIFY_SOURCE=2             checked string and memory calls, in the optimised configurations (Release,
#                                   RelWithDebInfo, MinSizeRel) without IRIS_SANITIZE, whose run time does not
#                                   support the checked calls; after -U_FORTIFY_SOURCE, so that a compiler that
#                                   defines it itself does not warn of a redefinition
#   -Wl,-z,relro,-z,now             every symbol bound at start, and the relocated data read-only from then on
#   -pie                            position-independent programs (CMAKE_POSITION_INDEPENDENT_CODE is on)
# The project's compile options come after CMAKE_CXX_FLAGS on the command line, so a builder who brings
# hardening flags of their own (a distribution's) turns the option off; with the option on, a _FORTIFY_SOURCE
# of their own in CMAKE_CXX_FLAGS is kept (the option adds none then).

include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)
include(CheckPIESupported)

option(IRIS_HARDENING "Build with -fstack-protector-strong, -fstack-clash-protection, -fcf-protection (x86), \
-D_FORTIFY_SOURCE=2 (optimised, without IRIS_SANITIZE), -z relro -z now and position-independent programs" ON)
# A condition (a generator expression) that is 1 in the configurations built with -D_FORTIFY_SOURCE=2.
set(IRIS_FORTIFIED 0)

if(IRIS_HARDENING)
  # The project compiles C++ alone, so the C++ compiler and its linker decide which flags are taken.
  get_property(languages GLOBAL PROPERTY ENABLED_LANGUAGES)
  if(NOT languages STREQUAL "CXX")
    message(FATAL_ERROR "cmake/Hardening.cmake checks its flags for C++ alone, not for: ${languages}")
  endif()
  # The stack protector and immediate binding are what the install test holds every file to; the other
  # two exist on some targets only (-fcf-protection on x86).
  foreach(flag -fstack-protector-strong -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "IRIS_HAVE${flag}" have)
    check_cxx_compiler_flag(${flag} ${have})
    if(${have})
      add_compile_options(${flag})
    elseif(flag STREQUAL "-fstack-protector-strong")
      message(WARNING "The compiler does not take ${flag}: the programs are built without a stack protector")
    endif()
  endforeach()
  check_linker_flag(CXX "LINKER:-z,relro,-z,now" IRIS_HAVE_RELRO_NOW)
  if(IRIS_HAVE_RELRO_NOW)
    add_link_options(LINKER:-z,relro,-z,now)
  else()
    message(WARNING "The linker does not take -z relro -z now: no immediate binding, no read-only relocations")
  endif()
  check_pie_supported(OUTPUT_VARIABLE pie_output LANGUAGES CXX)
  if(NOT CMAKE_CXX_LINK_PIE_SUPPORTED)
    message(WARNING "The programs cannot be linked position-independent: ${pie_output}")
  endif()

  if(NOT IRIS_SANITIZE AND NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
    set(IRIS_FORTIFIED "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
    add_compile_options("$<${IRIS_FORTIFIED}:-U_FORTIFY_SOURCE>" "$<${IRIS_FORTIFIED}:-D_FORTIFY_SOURCE=2>")
  endif()
endif()
