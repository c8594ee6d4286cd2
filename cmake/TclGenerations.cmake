# The Tcl/Tk generations this build can make the library for: 8.6 and 9.0,
# each where its headers, stub libraries and shared libraries are found
# (Debian: tcl8.6-dev tk8.6-dev, tcl9.0-dev tk9.0-dev). For each generation
# G found, ZUBPHOTO_TCL<G>_FOUND is set with
#   ZUBPHOTO_TCL<G>_INCLUDE_DIRS  tcl.h's and tk.h's folders
#   ZUBPHOTO_TCL<G>_STUB_LIBRARIES  Tk's and Tcl's stub libraries
#   ZUBPHOTO_TCL<G>_LIBRARIES  Tk and Tcl themselves (for programs embedding them)
#   ZUBPHOTO_TCL<G>_TCLSH, ZUBPHOTO_TCL<G>_WISH  the shells, where installed
# where <G> is 86 or 90. Headers are taken only when they declare that version.

function(zubphoto_header_version header prefix out)
  file(STRINGS "${header}" lines REGEX "^#[ \t]*define[ \t]+${prefix}_M(AJ|IN)OR_VERSION[ \t]")
  string(REGEX REPLACE ".*${prefix}_MAJOR_VERSION[ \t]+([0-9]+).*" "\\1" major "${lines}")
  string(REGEX REPLACE ".*${prefix}_MINOR_VERSION[ \t]+([0-9]+).*" "\\1" minor "${lines}")
  set(${out} "${major}.${minor}" PARENT_SCOPE)
endfunction()

function(zubphoto_find_tcl_generation version)
  string(REPLACE "." "" g "${version}")
  string(REGEX REPLACE "\\..*" "" major "${version}")
  # Tcl 9 names the libraries of what it loads with a tcl9 prefix.
  if(major GREATER 8)
    set(tkNames tcl9tk${version} tk${version})
  else()
    set(tkNames tk${version})
  endif()
  find_path(ZUBPHOTO_TCL${g}_TCL_INCLUDE tcl.h PATH_SUFFIXES tcl${version})
  find_path(ZUBPHOTO_TCL${g}_TK_INCLUDE tk.h PATH_SUFFIXES tcl${version} tk${version})
  find_library(ZUBPHOTO_TCL${g}_TCL_STUB NAMES tclstub${version})
  find_library(ZUBPHOTO_TCL${g}_TK_STUB NAMES tkstub${version})
  find_library(ZUBPHOTO_TCL${g}_TCL_LIBRARY NAMES tcl${version})
  find_library(ZUBPHOTO_TCL${g}_TK_LIBRARY NAMES ${tkNames})
  find_program(ZUBPHOTO_TCL${g}_TCLSH tclsh${version})
  find_program(ZUBPHOTO_TCL${g}_WISH wish${version})

  set(found FALSE)
  if(ZUBPHOTO_TCL${g}_TCL_INCLUDE AND ZUBPHOTO_TCL${g}_TK_INCLUDE AND ZUBPHOTO_TCL${g}_TCL_STUB
      AND ZUBPHOTO_TCL${g}_TK_STUB AND ZUBPHOTO_TCL${g}_TCL_LIBRARY AND ZUBPHOTO_TCL${g}_TK_LIBRARY)
    zubphoto_header_version("${ZUBPHOTO_TCL${g}_TCL_INCLUDE}/tcl.h" TCL tclVersion)
    zubphoto_header_version("${ZUBPHOTO_TCL${g}_TK_INCLUDE}/tk.h" TK tkVersion)
    if(tclVersion STREQUAL version AND tkVersion STREQUAL version)
      set(found TRUE)
    endif()
  endif()
  set(ZUBPHOTO_TCL${g}_FOUND ${found} PARENT_SCOPE)
  if(found)
    set(ZUBPHOTO_TCL${g}_INCLUDE_DIRS
      ${ZUBPHOTO_TCL${g}_TCL_INCLUDE} ${ZUBPHOTO_TCL${g}_TK_INCLUDE} PARENT_SCOPE)
    set(ZUBPHOTO_TCL${g}_STUB_LIBRARIES
      ${ZUBPHOTO_TCL${g}_TK_STUB} ${ZUBPHOTO_TCL${g}_TCL_STUB} PARENT_SCOPE)
    set(ZUBPHOTO_TCL${g}_LIBRARIES
      ${ZUBPHOTO_TCL${g}_TK_LIBRARY} ${ZUBPHOTO_TCL${g}_TCL_LIBRARY} PARENT_SCOPE)
    message(STATUS "Tcl/Tk ${version}: ${ZUBPHOTO_TCL${g}_TCL_INCLUDE}")
  else()
    message(STATUS "Tcl/Tk ${version}: not found (Debian: tcl${version}-dev tk${version}-dev)")
  endif()
endfunction()
