# The units that include no Windows header (the deployment values too): the one list of them.
# The Windows build links them alone into a check library (they need no other unit of the
# program); the native build (tests/native) compiles them with the sanitizers, for its unit
# tests and the fuzzers (fuzz/).
set(KOREKTA_PORTABLE_SOURCES)
foreach(unit util/ShortText util/Text util/Unscramble util/Utf8 util/TextFile util/DateTime
             util/ProgramImage util/Errors util/KeyPin deploy/Deployment ftp/FtpProtocol
             ftp/FtpListing pack/ZipArchive pack/SafeNames)
  list(APPEND KOREKTA_PORTABLE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/../${unit}.cpp)
endforeach()
