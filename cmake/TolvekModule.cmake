# tolvek_module(<folder> [DEPS ...]): one static library per source folder, made of
# every .cpp/.h/.qrc file in it.
function(tolvek_module folder)
  cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp"
       "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.h"
       "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.qrc")
  add_library(tolvek_${folder} STATIC ${_src})
  target_include_directories(tolvek_${folder} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(tolvek_${folder} PUBLIC ${M_DEPS})
endfunction()

# Every module's library; the main window's members are defined across several
# folders, so the libraries are linked as one group.
set(TOLVEK_MODULES common platform data devicelink records mainwindow downloads customers monitor)
function(tolvek_link_all target)
  set(_libs)
  foreach(m ${TOLVEK_MODULES})
    list(APPEND _libs tolvek_${m})
  endforeach()
  list(JOIN _libs "," _joined)
  target_link_libraries(${target} PRIVATE "$<LINK_GROUP:RESCAN,${_joined}>")
  target_link_libraries(${target} PRIVATE tolvek_deps)
endfunction()
