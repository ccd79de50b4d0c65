# The file version travels inside the executable itself, as Windows keeps it in
# a VERSIONINFO resource: on ELF systems it is a note section the loader ignores.
math(EXPR ZELVORA_VERSION_MS "(${PROJECT_VERSION_MAJOR} << 16) | ${PROJECT_VERSION_MINOR}")
math(EXPR ZELVORA_VERSION_LS "(${PROJECT_VERSION_PATCH} << 16) | ${PROJECT_VERSION_TWEAK}")
set(ZELVORA_VERSION_TEXT "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.${PROJECT_VERSION_TWEAK}")

if(WIN32)
  set(ZELVORA_VERSION_RECORD ${CMAKE_CURRENT_BINARY_DIR}/zelvora_version.rc)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/version.rc.in ${ZELVORA_VERSION_RECORD} @ONLY)
else()
  set(ZELVORA_VERSION_RECORD ${CMAKE_CURRENT_BINARY_DIR}/zelvora_version_note.S)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/version_note.S.in ${ZELVORA_VERSION_RECORD} @ONLY)
endif()

# Adds the version record to an executable (only executables carry one).
function(zelvora_embed_version target)
  target_sources(${target} PRIVATE ${ZELVORA_VERSION_RECORD})
endfunction()
