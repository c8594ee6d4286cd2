# memory.tcl --
#
#	One run of each transform on an opaque photo, for a heap profiler:
#	the peak beyond the photo itself is the transform's scratch memory.
#
#	tclsh memory.tcl ?side? ?options?

source [file join [file dirname [file dirname [file normalize [info script]]]] \
    share zubphoto programs.tcl]
zubphoto::programs::usePackageBesideMe
zubphoto::programs::requireTk
package require ZUBPhoto
wm withdraw .

set side [expr {[llength $argv] > 0 ? [lindex $argv 0] : 2048}]
set options [expr {[llength $argv] > 1 ? [lindex $argv 1] : {-rotate 90}}]
image create photo tile
tile put [lrepeat 64 [lrepeat 64 #3080c0]]
image create photo work
work copy tile -to 0 0 $side $side
ZUB::imgtransform work {*}$options
exit
