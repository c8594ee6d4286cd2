# viewer.tcl VIEWER WIDTH HEIGHT --
#
#	How long the viewer takes to settle after ten presses of the Up key
#	50 ms apart in its Scale field, as key repeats come, on a WIDTH x
#	HEIGHT photo: from the first press to the end of the last run of the
#	command, and how many runs there were. VIEWER is the viewer script, so
#	that one version can be set beside another.
#
#	TCLLIBPATH=build tools/with-display tclsh8.6 bench/viewer.tcl demo/viewer.tcl 6028 3391

lassign $argv viewer width height
source $viewer
wm deiconify .
set folder [file join [expr {[info exists env(TMPDIR)] ? $env(TMPDIR) : "/tmp"}] zubphoto-viewer-bench-[pid]]
file mkdir $folder
set photo [image create photo -width $width -height $height]
$photo put #336699 -to 0 0 $width $height
$photo put #ff9900 -to 0 0 [expr {$width / 3}] [expr {$height / 3}]
set file [file join $folder photo.png]
$photo write $file -format png
image delete $photo
::viewer::openFile $file
update
set runs 0
set last 0
trace add execution ::viewer::applySettings leave {::apply {args {
    incr ::runs
    set ::last [clock milliseconds]
}}}
set spinbox $::viewer::control(scale)
focus -force $spinbox
update
set start [clock milliseconds]
for {set n 0} {$n < 10} {incr n} {
    after [expr {50 * $n}] [list event generate $spinbox <KeyPress-Up>]
}
after 8000 {set done 1}
vwait done
puts "settled after [expr {$last - $start}] ms, $runs runs, Scale [$spinbox get]"
file delete -force $folder
exit
