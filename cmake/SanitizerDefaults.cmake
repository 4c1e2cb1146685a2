# Gives every program of the tree the sanitizer runtime's default options, however it is started.
# Called once all targets exist, so a program added later cannot be missed.
set(SOLVANE_SANITIZER_DEFAULTS ${CMAKE_CURRENT_LIST_DIR}/../tools/SanitizerDefaults.cpp)

function(solvane_add_sanitizer_defaults dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_sources(${target} PRIVATE ${SOLVANE_SANITIZER_DEFAULTS})
    endif()
  endforeach()
  set_property(SOURCE ${SOLVANE_SANITIZER_DEFAULTS} DIRECTORY ${dir} PROPERTY COMPILE_DEFINITIONS
    SOLVANE_LSAN_SUPPRESSIONS="${CMAKE_SOURCE_DIR}/tools/lsan.supp")
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    solvane_add_sanitizer_defaults(${sub})
  endforeach()
endfunction()
