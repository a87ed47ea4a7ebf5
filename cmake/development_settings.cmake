# development.cfg ("environment = on") beside the programs of the build tree: there, and only there, the
# programs take the development environment values (the simulated camera and its pictures, the trace file;
# platform/os/development_settings.h). An installation never carries one. The file is copied from one made
# here with mode 0644 whatever the umask: a settings file that group or others can write is refused.
set(IRIS_DEVELOPMENT_SETTINGS ${CMAKE_BINARY_DIR}/CMakeFiles/development-settings/development.cfg)
file(WRITE ${IRIS_DEVELOPMENT_SETTINGS} "# The build tree's programs take the development environment values.\nenvironment = on\n")
file(CHMOD ${IRIS_DEVELOPMENT_SETTINGS} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# The executables of `dir` and of every folder below it, and the folders their files are written to.
function(_iris_executables dir targets_out folders_out)
  set(targets)
  set(folders)
  get_property(own DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS own)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      get_target_property(folder ${target} RUNTIME_OUTPUT_DIRECTORY)
      if(NOT folder)
        get_property(folder DIRECTORY ${dir} PROPERTY BINARY_DIR)
      endif()
      list(APPEND targets ${target})
      list(APPEND folders ${folder})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    _iris_executables(${subdir} sub_targets sub_folders)
    list(APPEND targets ${sub_targets})
    list(APPEND folders ${sub_folders})
  endforeach()
  list(REMOVE_DUPLICATES folders)
  set(${targets_out} ${targets} PARENT_SCOPE)
  set(${folders_out} ${folders} PARENT_SCOPE)
endfunction()

# Puts development.cfg into the folder of every executable of the build tree (the programs, the tools,
# the benchmarks and the test programs), made again when one is missing; each executable depends on it, so
# that building a single test program brings its folder's file too. Call once, after every folder is added.
function(iris_development_settings_beside_programs)
  _iris_executables(${CMAKE_SOURCE_DIR} targets folders)
  set(outputs)
  set(commands)
  foreach(folder IN LISTS folders)
    list(APPEND outputs ${folder}/development.cfg)
    list(APPEND commands COMMAND ${CMAKE_COMMAND} -E copy ${IRIS_DEVELOPMENT_SETTINGS} ${folder}/development.cfg)
  endforeach()
  add_custom_command(OUTPUT ${outputs} ${commands} DEPENDS ${IRIS_DEVELOPMENT_SETTINGS}
    COMMENT "development.cfg beside the build tree's programs" VERBATIM)
  add_custom_target(development_settings ALL DEPENDS ${outputs})
  foreach(target IN LISTS targets)
    add_dependencies(${target} development_settings)
  endforeach()
endfunction()
