# The install's folders get mode 755 whatever the umask: the default directory permissions
# (dist/CMakeLists.txt) are still masked by it when a folder is made. Folders that were there
# before keep their own mode; those this install makes are noted here, before the first install
# rule of the build, and set by the last rule (dist/CMakeLists.txt). Under DESTDIR (a package's
# staging tree) every folder down to the prefix is the install's own.
set(TOVAN_INSTALL_DIRS . bin lib lib/tovan share share/applications share/doc share/doc/tovan
  share/icons share/icons/hicolor share/man share/man/man1 share/locale)
file(GLOB TOVAN_CATALOG_LANGS RELATIVE ${CMAKE_SOURCE_DIR}/po CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/po/*.po)
foreach(po ${TOVAN_CATALOG_LANGS})
  get_filename_component(lang ${po} NAME_WE)
  list(APPEND TOVAN_INSTALL_DIRS share/locale/${lang} share/locale/${lang}/LC_MESSAGES)
endforeach()
install(CODE "set(tovan_made_dirs \"\")
  set(tovan_root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  foreach(d ${TOVAN_INSTALL_DIRS})
    if(NOT EXISTS \"\${tovan_root}/\${d}\" OR NOT \"\$ENV{DESTDIR}\" STREQUAL \"\")
      list(APPEND tovan_made_dirs \"\${tovan_root}/\${d}\")
    endif()
  endforeach()
  if(NOT \"\$ENV{DESTDIR}\" STREQUAL \"\")
    get_filename_component(tovan_stage \"\$ENV{DESTDIR}\" ABSOLUTE)
    get_filename_component(tovan_up \"\${tovan_root}\" DIRECTORY)
    while(tovan_up MATCHES \"^\${tovan_stage}/.\")
      list(APPEND tovan_made_dirs \"\${tovan_up}\")
      get_filename_component(tovan_up \"\${tovan_up}\" DIRECTORY)
    endwhile()
  endif()")
