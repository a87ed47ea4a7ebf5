# development.cfg ("environment = on") beside the programs of the build tree: there, and only there, the
# programs take the development environment values (the simulated camera and its pictures, the trace file;
# platform/os/development_settings.h). An installation never carries one. The file is copied from one made
# here with mode 0644 whatever the umask: a settings file that group or others can write is refused.
set(IRIS_DEVELOPMENT_SETTINGS ${CMAKE_BINARY_DIR}/CMakeFiles/development-settings/development.cfg)
file(WRITE ${IRIS_DEVELOPMENT_SETTINGS} "# The build tree's programs take the development environment values.\nenvironment = on\n")
file(CHMOD ${IRIS_DEVELOPMENT_SETTINGS} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# state-folder.cfg beside the same programs and beside the engine library: the build tree's programs keep
# their secrets, registrations and lock in the build tree's own state folder, never in the system's
# (platform/os/state_folder.h); each test program folder has one of its own ("state" inside it), so that
# no test touches what a developer's run of the build tree made. Made mode 0644 like development.cfg.
set(IRIS_BUILD_STATE_DIR ${CMAKE_BINARY_DIR}/state)
set(IRIS_BUILD_STATE_SETTINGS ${CMAKE_BINARY_DIR}/CMakeFiles/development-settings/state-folder.cfg)
file(WRITE ${IRIS_BUILD_STATE_SETTINGS}
     "# The build tree's own state folder: its keys, registrations and lock.\nstate = ${IRIS_BUILD_STATE_DIR}\n")
set(IRIS_TEST_STATE_SETTINGS ${CMAKE_BINARY_DIR}/CMakeFiles/development-settings/tests/state-folder.cfg)
file(WRITE ${IRIS_TEST_STATE_SETTINGS} "# The test programs' own state folder, inside this folder.\nstate = state\n")
file(CHMOD ${IRIS_BUILD_STATE_SETTINGS} ${IRIS_TEST_STATE_SETTINGS}
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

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

# Puts development.cfg and state-folder.cfg into the folder of every executable of the build tree (the
# programs, the tools, the benchmarks and the test programs), and state-folder.cfg beside the engine
# library, made again when one is missing; each executable depends on them, so that building a single test
# program brings its folder's files too. Call once, after every folder is added.
function(iris_development_settings_beside_programs)
  _iris_executables(${CMAKE_SOURCE_DIR} targets folders)
  set(outputs)
  set(commands)
  foreach(folder IN LISTS folders)
    set(state ${IRIS_BUILD_STATE_SETTINGS})
    string(FIND "${folder}/" "${PROJECT_BINARY_DIR}/tests/" tests_at)
    if(tests_at EQUAL 0)
      set(state ${IRIS_TEST_STATE_SETTINGS})
    endif()
    list(APPEND outputs ${folder}/development.cfg ${folder}/state-folder.cfg)
    list(APPEND commands COMMAND ${CMAKE_COMMAND} -E copy ${IRIS_DEVELOPMENT_SETTINGS} ${folder}/development.cfg
                         COMMAND ${CMAKE_COMMAND} -E copy ${state} ${folder}/state-folder.cfg)
  endforeach()
  get_target_property(engine_folder tarsel BINARY_DIR)
  if(NOT engine_folder IN_LIST folders)
    list(APPEND outputs ${engine_folder}/state-folder.cfg)
    list(APPEND commands COMMAND ${CMAKE_COMMAND} -E copy ${IRIS_BUILD_STATE_SETTINGS} ${engine_folder}/state-folder.cfg)
  endif()
  add_custom_command(OUTPUT ${outputs} ${commands} DEPENDS ${IRIS_DEVELOPMENT_SETTINGS} ${IRIS_BUILD_STATE_SETTINGS} ${IRIS_TEST_STATE_SETTINGS}
    COMMENT "development.cfg and state-folder.cfg beside the build tree's programs" VERBATIM)
  add_custom_target(development_settings ALL DEPENDS ${outputs})
  foreach(target IN LISTS targets)
    add_dependencies(${target} development_settings)
  endforeach()
endfunction()
