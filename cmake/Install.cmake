# Desktop integration of an installed viewer: its menu entry and the icon made
# from the shipped street map. (The programs and the resources install from the
# lists that build them; the viewer finds the resources at ../share/pelmira.)
set(PELMIRA_ICON_MAP ${CMAKE_SOURCE_DIR}/Resources/map2.png)
set(PELMIRA_ICON ${CMAKE_BINARY_DIR}/icon/pelmira.png)
add_custom_command(OUTPUT ${PELMIRA_ICON}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icon
  COMMAND pelmira-icon ${PELMIRA_ICON_MAP} ${PELMIRA_ICON}
  DEPENDS pelmira-icon ${PELMIRA_ICON_MAP}
  COMMENT "Making the application icon from the street map"
  VERBATIM)
add_custom_target(pelmira_icon ALL DEPENDS ${PELMIRA_ICON})

install(FILES ${PELMIRA_ICON} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/pelmira.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
