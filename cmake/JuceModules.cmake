# JUCE's module targets carry their sources and those of every module they depend on, so a
# second library linking them would compile the shared modules again (and two copies of
# juce_core in one program do not link). This compiles just the named modules into `target`,
# with their headers, definitions and system libraries; the modules they depend on come from
# a library that `target` links.
function(serovin_compile_juce_modules target)
  get_property(all_modules GLOBAL PROPERTY _juce_module_names)
  foreach(module IN LISTS ARGN)
    get_target_property(sources juce::${module} INTERFACE_SOURCES)
    # A build may compile a module from a unit of its own (SEROVIN_JUCE_SOURCES_<module>).
    if(DEFINED SEROVIN_JUCE_SOURCES_${module})
      set(sources ${SEROVIN_JUCE_SOURCES_${module}})
    endif()
    target_sources(${target} PRIVATE ${sources})
    foreach(property INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FEATURES)
      get_target_property(values juce::${module} INTERFACE_${property})
      if(values)
        set_property(TARGET ${target} APPEND PROPERTY ${property} ${values})
        set_property(TARGET ${target} APPEND PROPERTY INTERFACE_${property} ${values})
      endif()
    endforeach()
    get_target_property(libraries juce::${module} INTERFACE_LINK_LIBRARIES)
    foreach(library IN LISTS libraries)
      string(REGEX REPLACE "^juce::" "" bare "${library}")
      if(library AND NOT bare IN_LIST all_modules)
        target_link_libraries(${target} PUBLIC ${library})
      endif()
    endforeach()
  endforeach()
endfunction()
