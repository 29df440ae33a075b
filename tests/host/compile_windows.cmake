# Compiles the host's Windows platform layer and the text helpers it shares with the cross
# compiler, warnings as errors. In: CXX, SOURCE_DIR, OUT_DIR.
file(GLOB sources ${SOURCE_DIR}/host/platform/windows/*.cpp)
list(APPEND sources ${SOURCE_DIR}/host/steam.cpp ${SOURCE_DIR}/host/paths.cpp ${SOURCE_DIR}/host/platform/window_size.cpp)
file(MAKE_DIRECTORY ${OUT_DIR})
foreach(source ${sources})
  get_filename_component(name ${source} NAME_WE)
  execute_process(
    COMMAND ${CXX} -std=c++20 -Wall -Wextra -Werror -DUNICODE -D_UNICODE -DWIN32_LEAN_AND_MEAN -I${SOURCE_DIR} -c
            ${source} -o ${OUT_DIR}/${name}.obj
    RESULT_VARIABLE result
    OUTPUT_VARIABLE out
    ERROR_VARIABLE out)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Windows compile of ${source} failed:\n${out}")
  endif()
  message(STATUS "compiled for Windows: ${source}")
endforeach()
