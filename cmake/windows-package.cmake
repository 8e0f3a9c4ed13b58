# The version, read from the VERSION file at the top of the source tree and
# nowhere else written, and what the Windows executable carries as a program
# that users get: version information, a manifest, an icon, and no symbols
# in the Release build.

file(STRINGS ${PROJECT_SOURCE_DIR}/VERSION TIMESCALE_FIX_VERSION LIMIT_COUNT 1)
if(NOT TIMESCALE_FIX_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
  message(FATAL_ERROR "VERSION must hold MAJOR.MINOR.PATCH, not "
                      "'${TIMESCALE_FIX_VERSION}'")
endif()
set(TIMESCALE_FIX_VERSION_MAJOR ${CMAKE_MATCH_1})
set(TIMESCALE_FIX_VERSION_MINOR ${CMAKE_MATCH_2})
set(TIMESCALE_FIX_VERSION_PATCH ${CMAKE_MATCH_3})
set(TIMESCALE_FIX_VERSION_FOUR ${TIMESCALE_FIX_VERSION}.0)
# A change to VERSION configures the build again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/VERSION)

set(TIMESCALE_FIX_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${PROJECT_SOURCE_DIR}/src/platform/windows/version.h.in
               ${TIMESCALE_FIX_GENERATED_DIR}/timescale-fix-version.h @ONLY)
target_include_directories(timescale_core PUBLIC ${TIMESCALE_FIX_GENERATED_DIR})

if(WIN32)
  enable_language(RC)
  set(TIMESCALE_FIX_RESOURCE_DIR ${PROJECT_SOURCE_DIR}/src/platform/windows)
  configure_file(${TIMESCALE_FIX_RESOURCE_DIR}/timescale-fix.manifest.in
                 ${TIMESCALE_FIX_GENERATED_DIR}/timescale-fix.manifest @ONLY)
  target_sources(timescale-fix PRIVATE
                 ${TIMESCALE_FIX_RESOURCE_DIR}/timescale-fix.rc)
  # windres looks for the files the script names (the manifest, the icon)
  # in its include folders too.
  set_source_files_properties(
    ${TIMESCALE_FIX_RESOURCE_DIR}/timescale-fix.rc PROPERTIES
    OBJECT_DEPENDS "${TIMESCALE_FIX_GENERATED_DIR}/timescale-fix.manifest;${TIMESCALE_FIX_GENERATED_DIR}/timescale-fix-version.h;${TIMESCALE_FIX_RESOURCE_DIR}/timescale-fix.ico")
  target_include_directories(timescale-fix PRIVATE ${TIMESCALE_FIX_RESOURCE_DIR}
                             ${TIMESCALE_FIX_GENERATED_DIR})
  # What users get carries no symbol table; the tests' executables keep theirs.
  target_link_options(timescale-fix PRIVATE $<$<CONFIG:Release>:-s>)
endif()
