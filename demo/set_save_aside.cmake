# Before the demo is converted again, its save file (which points into the old scripts) is set
# aside as tovan.sav.old rather than deleted, so nobody's saves and settings are lost.
if(EXISTS "${OUT}/tovan.sav")
  file(RENAME "${OUT}/tovan.sav" "${OUT}/tovan.sav.old")
endif()
