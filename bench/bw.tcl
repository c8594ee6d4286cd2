# bw.tcl --
#
#	Black and white of a whole photo through the command, on a photo of
#	24 megapixels (6000 x 4000) unless told: each run on a fresh copy of an
#	opaque photo of varied levels. Prints the median time in ms. bench/run
#	starts it under different processor sets, since the command uses as
#	many threads as the processors it may run on.
#
#	tclsh bw.tcl ?width? ?height? ?runs? ?options?
#
#	(the package of TCLLIBPATH; options default to -bw 1; bench/run also
#	times -gray 1, whose one-byte result Tk copies into the photo the same
#	way).

package require Tk
package require ZUBPhoto
wm withdraw .

lassign [concat $argv [lrange {6000 4000 5 {-bw 1}} [llength $argv] end]] width height runs \
    options

source [file join [file dirname [file normalize [info script]]] pattern.tcl]
patternPhoto source $width $height

set times {}
# One warm-up run, so that every timed one finds its memory in place.
for {set run 0} {$run <= $runs} {incr run} {
    image create photo work
    work copy source
    set micros [lindex [time {ZUB::imgtransform work {*}$options}] 0]
    image delete work
    if {$run > 0} {
        lappend times $micros
    }
}
set sorted [lsort -integer $times]
puts [format %.2f [expr {[lindex $sorted [expr {[llength $sorted] / 2}]] / 1000.0}]]
exit
