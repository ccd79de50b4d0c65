# The one version of the program is the project's: the label, --version, the
# store and the package all read it from here.
set(ZELVORA_VERSION_TEXT "${PROJECT_VERSION}")

if(WIN32)
  # Windows shows a file's version from its VERSIONINFO resource.
  set(ZELVORA_VERSION_RECORD ${CMAKE_CURRENT_BINARY_DIR}/zelvora_version.rc)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/version.rc.in ${ZELVORA_VERSION_RECORD} @ONLY)
endif()

# Adds the Windows version resource to an executable; elsewhere nothing is added.
function(zelvora_embed_version target)
  if(ZELVORA_VERSION_RECORD)
    target_sources(${target} PRIVATE ${ZELVORA_VERSION_RECORD})
  endif()
endfunction()
