/*
 * ZUBPhoto.h --
 *
 *	Public interface of the ZUBPhoto extension: the package entry point,
 *	the two Tcl command procedures and the five photo transforms. Every
 *	name here is a plain C symbol, usable from C and from C++.
 *
 *	The transforms take a Tk photo handle of the calling thread's
 *	interpreter. Status results are 0 (TCL_OK) for success and 1
 *	(TCL_ERROR) when the result could not be made; a failed transform
 *	leaves the photo as it was and never writes an interpreter result.
 */

#ifndef ZUBPHOTO_H
#define ZUBPHOTO_H

#include <tcl.h>
#include <tk.h>

#if defined(_WIN32)
#  define ZUBPHOTO_API __declspec(dllexport)
#elif defined(__GNUC__)
#  define ZUBPHOTO_API __attribute__((visibility("default")))
#else
#  define ZUBPHOTO_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Called by Tcl's [load]: binds Tcl and Tk, creates ZUB::imgtransform and
 * ZUB::imgcopy, then provides the package ZUBPhoto at the library's version. */
ZUBPHOTO_API int Zubphoto_Init(Tcl_Interp *interp);

/* Object command procedures of ZUB::imgtransform and ZUB::imgcopy. */
ZUBPHOTO_API int imgtransformObjCmd(ClientData clientData, Tcl_Interp *interp,
	int objc, Tcl_Obj *const objv[]);
ZUBPHOTO_API int imgcopyObjCmd(ClientData clientData, Tcl_Interp *interp,
	int objc, Tcl_Obj *const objv[]);

/* Scale by a whole percentage in both directions, or per direction. */
ZUBPHOTO_API int ZUB_scaleTkImg(Tk_PhotoHandle photo, int percent);
ZUBPHOTO_API int ZUB_scaleXYTkImg(Tk_PhotoHandle photo, int percentX,
	int percentY);

/* Turn by 90 (clockwise), 180 or 270 degrees; any other angle rewrites the
 * photo unchanged. */
ZUBPHOTO_API int ZUB_rotateTkImg(Tk_PhotoHandle photo, int degrees);

/* Opaque gray over white. */
ZUBPHOTO_API int ZUB_grayTkImg(Tk_PhotoHandle photo);

/* Opaque pure black and white by Floyd-Steinberg error diffusion. Reports
 * nothing; on failure the photo stays as it was. */
ZUBPHOTO_API void ZUB_BWTkImg(Tk_PhotoHandle photo);

#ifdef __cplusplus
}
#endif

#endif /* ZUBPHOTO_H */
