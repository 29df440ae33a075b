# The lowest system layer: this system's file calls (POSIX on Linux, wide Win32 on Windows) and
# the whole-or-absent writes over them, for the native layer, the host and the command line. It
# includes nothing of theirs.
if(WIN32)
  add_library(notewright_files STATIC ${CMAKE_SOURCE_DIR}/native/files/whole_file.cpp
                                      ${CMAKE_SOURCE_DIR}/native/files/files_windows.cpp)
  target_compile_definitions(notewright_files PUBLIC UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
  target_link_libraries(notewright_files PUBLIC bcrypt)
else()
  add_library(notewright_files STATIC ${CMAKE_SOURCE_DIR}/native/files/whole_file.cpp
                                      ${CMAKE_SOURCE_DIR}/native/files/files_posix.cpp)
endif()
target_include_directories(notewright_files PUBLIC ${CMAKE_SOURCE_DIR})
