/* A C program that links the installed library: it loads the package into
 * its own interpreter and calls an exported transform directly. */

#include <ZUBPhoto.h>

#include <stdio.h>

int main(void)
{
    Tcl_Interp *interp = Tcl_CreateInterp();
    Tk_PhotoHandle photo;
    int width, height;

    if (Tcl_Init(interp) != TCL_OK || Tk_Init(interp) != TCL_OK
	    || Tcl_Eval(interp, "package require ZUBPhoto; image create photo p -width 3 -height 2") != TCL_OK) {
	fprintf(stderr, "%s\n", Tcl_GetStringResult(interp));
	return 1;
    }
    photo = Tk_FindPhoto(interp, "p");
    if (ZUB_rotateTkImg(photo, 90) != 0) {
	return 1;
    }
    Tk_PhotoGetSize(photo, &width, &height);
    printf("%d %d\n", width, height);
    return 0;
}
