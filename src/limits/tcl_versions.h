// The oldest Tcl and Tk that the package's libraries bind to: one
// definition for the transforms' library and the photo formats'. Include
// tcl.h first, whose generation it goes by.
//
// Each library is built for one generation and its stubs bind only to it:
// a Tcl 9 build to 9.0 and later 9.x, an 8 build to 8.6 and later 8.x.
// 8.6 for Tcl as for Tk, since Tk 8.6, the oldest Tk the package works with,
// itself runs only on Tcl 8.6 or later: an older Tcl is never beside it.

#ifndef ZUBPHOTO_TCL_VERSIONS_H
#define ZUBPHOTO_TCL_VERSIONS_H

#ifndef TCL_MAJOR_VERSION
#error "tcl.h must come before tcl_versions.h"
#endif

namespace zublimits {

#if TCL_MAJOR_VERSION > 8
constexpr char TCL_VERSION_NEEDED[] = "9.0";
constexpr char TK_VERSION_NEEDED[] = "9.0";
#else
constexpr char TCL_VERSION_NEEDED[] = "8.6";
constexpr char TK_VERSION_NEEDED[] = "8.6";
#endif

}  // namespace zublimits

#endif
