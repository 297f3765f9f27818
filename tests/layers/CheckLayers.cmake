cmake_minimum_required(VERSION 3.22)

# The rule that keeps the hardware layer free of the interface, run as a test:
#   cmake -DSOURCE_DIR=<tree> [-DLINKED=<lib;lib>] [-DFORBIDDEN_LIBS=<lib;lib>] -P CheckLayers.cmake
# No file below model/, devices/, gloves/, osc/, vantor/ or platform/ of SOURCE_DIR may
# include a ui/, tools/ or app/ header, and no library in LINKED (what the hardware
# libraries link, all the way down) may be one of FORBIDDEN_LIBS. Every breach is listed;
# any breach fails.

set(breaches "")

foreach(folder model devices gloves osc vantor platform)
  file(GLOB_RECURSE files LIST_DIRECTORIES false
    ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.hpp ${SOURCE_DIR}/${folder}/*.c
    ${SOURCE_DIR}/${folder}/*.cpp ${SOURCE_DIR}/${folder}/*.cc)
  foreach(file ${files})
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line ${lines})
      if(line MATCHES "#[ \t]*include[ \t]*[<\"](\\.\\./)*((ui|tools|app)/[^>\"]*)[>\"]")
        file(RELATIVE_PATH where ${SOURCE_DIR} ${file})
        list(APPEND breaches "${where} includes ${CMAKE_MATCH_2}")
      endif()
    endforeach()
  endforeach()
endforeach()

foreach(lib ${LINKED})
  if(lib IN_LIST FORBIDDEN_LIBS)
    list(APPEND breaches "the hardware libraries link ${lib}")
  endif()
endforeach()

if(breaches)
  list(JOIN breaches "\n  " text)
  message(FATAL_ERROR "The hardware layer reaches into the interface:\n  ${text}")
endif()
message(STATUS "The hardware layer stands without the interface")
