# Whole-or-absent file writes, shared by the command line and the host (which links no media).
add_library(notewright_files STATIC ${CMAKE_SOURCE_DIR}/native/whole_file.cpp)
target_include_directories(notewright_files PUBLIC ${CMAKE_SOURCE_DIR})
