# memory.tcl --
#
#	One command on an opaque photo, for a heap profiler: the peak beyond
#	the photo itself is the command's memory. ZUB::imgtransform works on
#	the photo in place; ZUB::imgcopy makes a new photo from it. Prints how
#	far the command raised the peak of resident memory, which also counts
#	scratch pages that do not come from the C heap.
#
#	tclsh memory.tcl ?side? ?options? ?transform|copy?

source [file join [file dirname [file dirname [file normalize [info script]]]] \
    share zubphoto programs.tcl]
zubphoto::programs::usePackageBesideMe
zubphoto::programs::requireTk
package require ZUBPhoto
wm withdraw .

set side [expr {[llength $argv] > 0 ? [lindex $argv 0] : 2048}]
set options [expr {[llength $argv] > 1 ? [lindex $argv 1] : {-rotate 90}}]
set command [expr {[llength $argv] > 2 ? [lindex $argv 2] : "transform"}]

proc residentPeakKilobytes {} {
    set channel [open /proc/self/status]
    regexp {VmHWM:\s+(\d+) kB} [read $channel] -> kilobytes
    close $channel
    return $kilobytes
}

image create photo tile
tile put [lrepeat 64 [lrepeat 64 #3080c0]]
image create photo work
work copy tile -to 0 0 $side $side
image create photo result
set before [residentPeakKilobytes]
if {$command eq "copy"} {
    ZUB::imgcopy work result {*}$options
} else {
    ZUB::imgtransform work {*}$options
}
puts "resident peak growth: [expr {[residentPeakKilobytes] - $before}] kB"
exit
