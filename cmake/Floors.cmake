# korekta_library(NAME SOURCES files... USES libraries...): one floor's static library, which
# may use the libraries after USES, the platform and the standard library, and nothing else.
#
# A static library alone proves nothing (the program's link sees every library), so each one
# also gets NAME_floor, part of `all`: a throw-away DLL that links the library whole with only
# what it may use. A DLL may leave no symbol unresolved, so a call from the library to any
# other part of the program fails the build with "undefined reference to ...".
function(korekta_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;USES")
  add_library(${name} STATIC ${arg_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${arg_USES} ${KOREKTA_PLATFORM_LIBRARIES})
  korekta_floor_check(${name}_floor "$<LINK_LIBRARY:WHOLE_ARCHIVE,${name}>")
endfunction()

# korekta_floor_check(NAME libraries...): the throw-away DLL of a floor's check.
function(korekta_floor_check name)
  add_library(${name} SHARED ${PROJECT_SOURCE_DIR}/cmake/FloorCheck.cpp)
  target_link_libraries(${name} PRIVATE ${ARGN})
endfunction()
