# Sourced by the scripts that configure a build: configure_preset PRESET configures it as CMakePresets.json
# says, and with LINKO_DEBUG_FLAGS set (CI: -g0) builds its Debug objects with those flags in place of the
# preset's line tables (a sixth of the compile time; a sanitizer report then names functions, not lines).
# Every script of one run must see the same value, or the next configure rebuilds the tree.
configure_preset() {
  cmake --preset "$1" ${LINKO_DEBUG_FLAGS:+"-DCMAKE_C_FLAGS_DEBUG=$LINKO_DEBUG_FLAGS" "-DCMAKE_CXX_FLAGS_DEBUG=$LINKO_DEBUG_FLAGS"}
}
