# What `cmake --install` puts where, relative to CMAKE_INSTALL_PREFIX (absolute values are kept):
#   lib/lv2/Quenmar Bass.lv2, lib/vst3/Quenmar Bass.vst3   the plug-in bundles
#   bin/quenmar-bass, bin/quenmar                          the standalone application and the tool
#   share/quenmar-bass/                                    the bundled content (factory captures, demo loops)
#   share/applications/quenmar-bass.desktop, share/icons/hicolor/scalable/apps/quenmar-bass.svg
# scripts/install stages this tree and moves it into place (a prefix, or the user's own folders).
set(QUEN_INSTALL_LV2DIR "lib/lv2" CACHE STRING "Where the LV2 bundle goes")
set(QUEN_INSTALL_VST3DIR "lib/vst3" CACHE STRING "Where the VST3 bundle goes")
set(QUEN_INSTALL_BINDIR "bin" CACHE STRING "Where the standalone application and the quenmar tool go")
set(QUEN_INSTALL_DATADIR "share" CACHE STRING "The data folder: bundled content, desktop entry, icon")

set(quen_config "${CMAKE_BUILD_TYPE}")
if(NOT quen_config)
  set(quen_config Release)
endif()
set(quen_artefacts "${CMAKE_BINARY_DIR}/plugin/QuenmarBass_artefacts/${quen_config}")

install(DIRECTORY "${quen_artefacts}/LV2/Quenmar Bass.lv2" DESTINATION "${QUEN_INSTALL_LV2DIR}" USE_SOURCE_PERMISSIONS)
install(DIRECTORY "${quen_artefacts}/VST3/Quenmar Bass.vst3" DESTINATION "${QUEN_INSTALL_VST3DIR}" USE_SOURCE_PERMISSIONS)
install(PROGRAMS "${quen_artefacts}/Standalone/Quenmar Bass" DESTINATION "${QUEN_INSTALL_BINDIR}" RENAME quenmar-bass)
install(TARGETS quenmar RUNTIME DESTINATION "${QUEN_INSTALL_BINDIR}")
# The bundled content is what the repository holds under resources/data and the face art the
# build drew into its own data folder, nothing else either folder may have gathered
# (InstallData.cmake).
find_package(Git QUIET)
file(RELATIVE_PATH quen_face_rel "${QUEN_BUILT_DATA_DIR}" "${QUEN_FACE_ART_DIR}")
install(CODE "
  set(quen_data_source \"${CMAKE_SOURCE_DIR}/resources/data\")
  set(quen_built_source \"${QUEN_BUILT_DATA_DIR}\")
  set(quen_data_dest \"${QUEN_INSTALL_DATADIR}/quenmar-bass\")
  set(quen_git \"${GIT_EXECUTABLE}\")
  set(quen_built_files \"${QUEN_FACE_ART_FILES}\")
  list(TRANSFORM quen_built_files PREPEND \"${quen_face_rel}/\")
")
install(SCRIPT "${CMAKE_CURRENT_LIST_DIR}/InstallData.cmake")
install(FILES "${CMAKE_SOURCE_DIR}/resources/desktop/quenmar-bass.svg"
        DESTINATION "${QUEN_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
# The desktop entry names the installed application by its full path, known only at install time.
install(CODE "
  set(bindir \"${QUEN_INSTALL_BINDIR}\")
  if(NOT IS_ABSOLUTE \"\${bindir}\")
    set(bindir \"\${CMAKE_INSTALL_PREFIX}/\${bindir}\")
  endif()
  set(datadir \"${QUEN_INSTALL_DATADIR}\")
  if(NOT IS_ABSOLUTE \"\${datadir}\")
    set(datadir \"\${CMAKE_INSTALL_PREFIX}/\${datadir}\")
  endif()
  file(READ \"${CMAKE_SOURCE_DIR}/resources/desktop/quenmar-bass.desktop.in\" entry)
  string(REPLACE \"@BINDIR@\" \"\${bindir}\" entry \"\${entry}\")
  file(WRITE \"\$ENV{DESTDIR}\${datadir}/applications/quenmar-bass.desktop\" \"\${entry}\")
  message(STATUS \"Installing: \$ENV{DESTDIR}\${datadir}/applications/quenmar-bass.desktop\")
")
