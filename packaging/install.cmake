# Desktop integration: launchers for Tandrel and Shelver, and the story package type, so that
# opening a ".tdr-s" file from the desktop starts Shelver.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/tandrel.desktop ${CMAKE_CURRENT_LIST_DIR}/shelver.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/tandrel-story-package.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)

# Package managers refresh the desktop's caches themselves; a direct install does it here.
install(CODE "
  if(\"\$ENV{DESTDIR}\" STREQUAL \"\")
    find_program(TANDREL_UPDATE_MIME update-mime-database)
    find_program(TANDREL_UPDATE_DESKTOP update-desktop-database)
    if(TANDREL_UPDATE_MIME)
      execute_process(COMMAND \${TANDREL_UPDATE_MIME} \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/mime\")
    endif()
    if(TANDREL_UPDATE_DESKTOP)
      execute_process(COMMAND \${TANDREL_UPDATE_DESKTOP} \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\")
    endif()
  endif()
")
