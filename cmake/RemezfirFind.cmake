# A library the configure step cannot do without, found or refused with the
# Debian package that has it (tools/install-deps installs them all).  Macros,
# so that what they find is seen where they are called.

# remezfir_require_package(NAME DEBIAN-PACKAGE [find_package arguments...])
macro(remezfir_require_package name debian)
  find_package(${name} ${ARGN} QUIET)
  if(NOT ${name}_FOUND)
    message(FATAL_ERROR "${name} not found (Debian: ${debian}; "
                        "tools/install-deps installs every package the build needs)")
  endif()
endmacro()

# remezfir_require_pkgconfig(PREFIX MODULE DEBIAN-PACKAGE): the imported
# target PkgConfig::PREFIX from pkg-config's MODULE.
macro(remezfir_require_pkgconfig prefix module debian)
  find_package(PkgConfig QUIET)
  if(NOT PKG_CONFIG_FOUND)
    message(FATAL_ERROR "pkg-config not found (Debian: pkg-config; "
                        "tools/install-deps installs every package the build needs)")
  endif()
  pkg_check_modules(${prefix} QUIET IMPORTED_TARGET ${module})
  if(NOT ${prefix}_FOUND)
    message(FATAL_ERROR "${module} not found by pkg-config (Debian: ${debian}; "
                        "tools/install-deps installs every package the build needs)")
  endif()
endmacro()
