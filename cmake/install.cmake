# `cmake --install`: the programs in bin/, the assets in share/lumenquill/assets (where an
# installed launcher and lqscript look for them, see LQ_ASSETS_FROM_BIN), a desktop entry with
# its icon, and the manuals in share/doc/lumenquill.
foreach(program IN ITEMS lumenquill lqscript lqimage lqfont)
  if(TARGET ${program})
    # OPTIONAL: `make windows` builds only the launcher and lqscript.
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} OPTIONAL)
  endif()
endforeach()
if(WIN32)
  # A Windows launcher is always portable: its assets go beside it.
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/assets/ DESTINATION ${CMAKE_INSTALL_BINDIR}/assets)
else()
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/assets/ DESTINATION ${CMAKE_INSTALL_DATADIR}/lumenquill/assets)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/CHANGELOG.md ${CMAKE_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs DESTINATION ${CMAKE_INSTALL_DOCDIR})

if(NOT WIN32 AND TARGET lumenquill AND TARGET lqimage)
  # The icon is the logo's quill, decoded by lqimage (tools/make_icon.py).
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(lq_icon ${CMAKE_BINARY_DIR}/generated/lumenquill.png)
  add_custom_command(OUTPUT ${lq_icon}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/make_icon.py $<TARGET_FILE:lqimage>
            ${CMAKE_SOURCE_DIR}/assets/logo.png ${lq_icon}
    DEPENDS lqimage ${CMAKE_SOURCE_DIR}/assets/logo.png ${CMAKE_SOURCE_DIR}/tools/make_icon.py)
  add_custom_target(lq_icon ALL DEPENDS ${lq_icon})
  install(FILES ${CMAKE_SOURCE_DIR}/cmake/lumenquill.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${lq_icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps)
endif()
