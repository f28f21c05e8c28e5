# The release: reproducible and, when a signing key is given, signed.
#
# Reproducible: the linker takes the PE time stamp, and CPack the dates in the archive, from
# SOURCE_DATE_EPOCH. When the environment does not set it, it is the date of the last commit,
# so two builds of one commit give the same bytes wherever their folders lie. A new commit
# configures the build again, so the date follows it.
#
# Signed: with KOREKTA_SIGNING_KEY and KOREKTA_SIGNING_CERT (paths to a PEM private key and its
# certificate, as CMake cache variables or environment variables at packaging time; the key
# itself is never put into the build), the package target signs the release's korekta.exe with
# osslsigncode (Authenticode, SHA-256), the signing time set to SOURCE_DATE_EPOCH, so that the
# same key over the same bytes gives the same signed file.

set(KOREKTA_SIGNING_KEY "" CACHE FILEPATH "PEM private key that signs the release's korekta.exe")
set(KOREKTA_SIGNING_CERT "" CACHE FILEPATH "PEM certificate of KOREKTA_SIGNING_KEY")

set(KOREKTA_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
if(KOREKTA_SOURCE_DATE_EPOCH STREQUAL "")
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE KOREKTA_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                    ERROR_QUIET RESULT_VARIABLE git_failed)
    if(git_failed)
      set(KOREKTA_SOURCE_DATE_EPOCH "")
    endif()
    # A commit moves HEAD or the branch it names and writes to the log of HEAD: the date is
    # read again.
    execute_process(COMMAND ${GIT_EXECUTABLE} symbolic-ref -q HEAD
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE branch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    foreach(ref HEAD logs/HEAD ${branch})
      execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --git-path ${ref}
                      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                      OUTPUT_VARIABLE ref_file OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(NOT ref_file STREQUAL "" AND NOT IS_ABSOLUTE "${ref_file}")
        set(ref_file "${PROJECT_SOURCE_DIR}/${ref_file}")
      endif()
      if(EXISTS "${ref_file}")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ref_file}")
      endif()
    endforeach()
  endif()
endif()
if(NOT KOREKTA_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(STATUS "No SOURCE_DATE_EPOCH and no commit date: the release carries its build time")
  set(KOREKTA_SOURCE_DATE_EPOCH "")
elseif(NOT MSVC)
  set(CMAKE_C_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${KOREKTA_SOURCE_DATE_EPOCH})
  set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${KOREKTA_SOURCE_DATE_EPOCH})
endif()

# Read by CPack: the archive's dates, and the signing step before the files are zipped.
set(CPACK_KOREKTA_SOURCE_DATE_EPOCH "${KOREKTA_SOURCE_DATE_EPOCH}")
set(CPACK_KOREKTA_SIGNING_KEY "${KOREKTA_SIGNING_KEY}")
set(CPACK_KOREKTA_SIGNING_CERT "${KOREKTA_SIGNING_CERT}")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/ReleaseDate.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/SignRelease.cmake)
