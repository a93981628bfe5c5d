# qt_standard_project_setup() turns on moc, uic and rcc for every target. Targets that hold no
# Qt code say so here, which spares their builds the scans.
function(velmora_qt_free)
  set_target_properties(${ARGN} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
endfunction()
