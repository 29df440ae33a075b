# Whole-or-absent file writes, shared by the command line and the host (which links no media),
# over the file operations of this system.
if(WIN32)
  add_library(notewright_files STATIC ${CMAKE_SOURCE_DIR}/native/whole_file.cpp
                                      ${CMAKE_SOURCE_DIR}/host/platform/windows/files_windows.cpp)
  target_compile_definitions(notewright_files PUBLIC UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
  target_link_libraries(notewright_files PUBLIC bcrypt)
else()
  add_library(notewright_files STATIC ${CMAKE_SOURCE_DIR}/native/whole_file.cpp
                                      ${CMAKE_SOURCE_DIR}/host/platform/linux/files_posix.cpp)
endif()
target_include_directories(notewright_files PUBLIC ${CMAKE_SOURCE_DIR})
