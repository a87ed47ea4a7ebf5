# Hardening of everything built: the programs and libraries read files, pipes and settings from outside,
# and enlista runs as root. IRIS_HARDENING adds
#   -fstack-protector-strong        a canary in every function with a local array or a local whose address
#                                   is taken
#   -fstack-clash-protection        stack growth probed page by page (where the compiler has it)
#   -fcf-protection                 indirect branch targets and shadow stack marked (x86, where the compiler
#                                   has it)
#   -D_FORTIFY_SOURCE=2             checked string and memory calls, in optimised builds without the
#                                   sanitizers (which do not support the checked functions) whose flags leave
#                                   it undefined
#   -Wl,-z,relro,-z,now             every symbol bound at start, and the relocated data read-only from then on
#   position-independent programs   checked with check_pie_supported()
# The project's compile options come after CMAKE_CXX_FLAGS on the command line, so a builder who brings
# hardening flags of their own (a distribution's) turns the option off.

include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)
include(CheckPIESupported)

option(IRIS_HARDENING "Build with the stack protector, _FORTIFY_SOURCE, immediate binding and full RELRO" ON)
# A condition (a generator expression) that is 1 in the configurations built with -D_FORTIFY_SOURCE=2.
set(IRIS_FORTIFIED 0)

# Sets `out` to TRUE when the compiler flags of configuration `config` optimise: their last -O option
# (CMAKE_CXX_FLAGS first, then the configuration's) is another than -O0.
function(_iris_flags_optimise config out)
  string(TOUPPER "${config}" upper)
  set(flags " ${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${upper}} ")
  string(REGEX MATCHALL "[ \t]-O[^ \t]*" levels "${flags}")
  set(level "-O0")
  if(levels)
    list(GET levels -1 level)
    string(STRIP "${level}" level)
  endif()
  if(level STREQUAL "-O0")
    set(${out} FALSE PARENT_SCOPE)
  else()
    set(${out} TRUE PARENT_SCOPE)
  endif()
endfunction()

# Sets `out` to TRUE when the builder's flags for `config` or the compiler itself already define (or
# undefine) _FORTIFY_SOURCE: theirs is kept, and defining it again would only warn.
function(_iris_fortify_decided config out)
  string(TOUPPER "${config}" upper)
  set(flags "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${upper}}")
  if(flags MATCHES "-[DU][ \t]*_FORTIFY_SOURCE")
    set(${out} TRUE PARENT_SCOPE)
    return()
  endif()
  # Some compilers define it themselves when optimising. The result is kept for these flags only.
  set(CMAKE_REQUIRED_FLAGS "${CMAKE_CXX_FLAGS_${upper}}")
  set(CMAKE_REQUIRED_QUIET ON)
  string(MD5 key "${CMAKE_CXX_COMPILER} ${flags}")
  string(SUBSTRING "${key}" 0 12 key)
  check_cxx_source_compiles("#ifdef _FORTIFY_SOURCE\n#error defined\n#endif\nint main() { return 0; }"
                            IRIS_FORTIFY_UNDEFINED_${key})
  if(IRIS_FORTIFY_UNDEFINED_${key})
    set(${out} FALSE PARENT_SCOPE)
  else()
    set(${out} TRUE PARENT_SCOPE)
  endif()
endfunction()

if(IRIS_HARDENING)
  add_compile_options(-fstack-protector-strong)
  check_cxx_compiler_flag(-fstack-clash-protection IRIS_HAVE_STACK_CLASH_PROTECTION)
  if(IRIS_HAVE_STACK_CLASH_PROTECTION)
    add_compile_options(-fstack-clash-protection)
  endif()
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86|x86)$")
    check_cxx_compiler_flag(-fcf-protection IRIS_HAVE_CF_PROTECTION)
    if(IRIS_HAVE_CF_PROTECTION)
      add_compile_options(-fcf-protection)
    endif()
  endif()

  if(NOT IRIS_SANITIZE)
    get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
    if(multi_config)
      set(configs ${CMAKE_CONFIGURATION_TYPES})
    else()
      set(configs ${CMAKE_BUILD_TYPE})
    endif()
    set(fortified)
    foreach(config IN LISTS configs)
      _iris_flags_optimise("${config}" optimised)
      _iris_fortify_decided("${config}" decided)
      if(optimised AND NOT decided)
        list(APPEND fortified ${config})
      endif()
    endforeach()
    if(fortified)
      list(JOIN fortified "," fortified_configs)
      set(IRIS_FORTIFIED "$<CONFIG:${fortified_configs}>")
      add_compile_definitions($<${IRIS_FORTIFIED}:_FORTIFY_SOURCE=2>)
    endif()
  endif()

  add_link_options(LINKER:-z,relro,-z,now)

  # CMAKE_POSITION_INDEPENDENT_CODE (set by the project) then links the programs with -pie as well.
  check_pie_supported(OUTPUT_VARIABLE pie_output LANGUAGES CXX)
  if(NOT CMAKE_CXX_LINK_PIE_SUPPORTED)
    message(WARNING "The programs cannot be linked position-independent: ${pie_output}")
  endif()
endif()
