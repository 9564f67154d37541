# The program's modules, one static library per source folder (tolvek_<folder>),
# made of every .cpp/.h/.qrc file in it.
#
# Layering: a module links only the modules below it, so an upward call fails
# to link instead of creeping in:
#
#   common <- platform <- data <- devicelink <- customers, downloads, records, monitor
#          <- mainwindow <- the program
#
# The four modules on the devicelink level do not link each other; what one of
# them needs from another is handed to it by the main window through a hook.
# TOLVEK_MODULES lists the folders bottom-up; TOLVEK_MODULE_DEPS_<folder> names
# the modules directly below each one (the rest come with them).
set(TOLVEK_MODULES common platform data devicelink customers downloads records monitor mainwindow)
set(TOLVEK_MODULE_DEPS_common)
set(TOLVEK_MODULE_DEPS_platform common)
set(TOLVEK_MODULE_DEPS_data platform)
set(TOLVEK_MODULE_DEPS_devicelink data)
set(TOLVEK_MODULE_DEPS_customers devicelink)
set(TOLVEK_MODULE_DEPS_downloads devicelink)
set(TOLVEK_MODULE_DEPS_records devicelink)
set(TOLVEK_MODULE_DEPS_monitor devicelink)
set(TOLVEK_MODULE_DEPS_mainwindow customers downloads records monitor)

# tolvek_module(<folder> [DEPS ...]): the library of one folder; DEPS are further
# (non-module) link dependencies such as tolvek_deps.
function(tolvek_module folder)
  cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp"
       "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.h"
       "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.qrc")
  add_library(tolvek_${folder} STATIC ${_src})
  target_include_directories(tolvek_${folder} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  set(_below)
  foreach(d ${TOLVEK_MODULE_DEPS_${folder}})
    if(NOT TARGET tolvek_${d})
      message(FATAL_ERROR "Module ${folder} needs ${d}, which must be defined before it (TOLVEK_MODULES)")
    endif()
    list(APPEND _below tolvek_${d})
  endforeach()
  target_link_libraries(tolvek_${folder} PUBLIC ${_below} ${M_DEPS})
endfunction()

# tolvek_link_modules(<target> <folder>...): links a program (test, benchmark)
# with the named modules; the modules below them come along.
function(tolvek_link_modules target)
  set(_libs)
  foreach(m ${ARGN})
    list(APPEND _libs tolvek_${m})
  endforeach()
  target_link_libraries(${target} PRIVATE ${_libs} tolvek_deps)
endfunction()
