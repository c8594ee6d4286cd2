# viewer.tcl VIEWER WIDTH HEIGHT --
#
#	How the viewer keeps up on a WIDTH x HEIGHT photo of noise (a PNG
#	that compresses as a camera's photo does): ten presses of the Up key
#	40 ms apart in its Scale field, as key repeats come (the value
#	reached, how many runs of the command there were, and from the first
#	press to the end of the last run); then opening the file and saving
#	the result as PNG, each with its time and the longest the window's
#	event loop waited meanwhile, the save beside the programs' writer
#	(::zubphoto::formats::writeFile, the tool's) called in this process
#	on the same result, interleaved, medians of RUNS (3). VIEWER is the
#	viewer script, so that one version can be set beside another (the one
#	of before the worker process, too).
#
#	TCLLIBPATH=build tools/with-display tclsh8.6 bench/viewer.tcl demo/viewer.tcl 6000 4000

lassign $argv viewer width height runs
if {$runs eq ""} {
    set runs 3
}
source $viewer
wm deiconify .
set folder [file join [expr {[info exists env(TMPDIR)] ? $env(TMPDIR) : "/tmp"}] zubphoto-viewer-bench-[pid]]
file mkdir $folder

# A tile of random pixels repeated over the photo: rows 256 apart are the
# same, further back than the PNG compressor looks.
proc noisePhoto {width height} {
    set rows {}
    for {set y 0} {$y < 256} {incr y} {
        set row {}
        for {set x 0} {$x < 256} {incr x} {
            lappend row [format #%06x [expr {int(rand() * 0x1000000)}]]
        }
        lappend rows $row
    }
    set tile [image create photo]
    $tile put $rows
    set photo [image create photo -width $width -height $height]
    $photo copy $tile -to 0 0 $width $height
    image delete $tile
    return $photo
}

# Runs the script; returns its time and the longest wait of a 5 ms timer
# meanwhile, in milliseconds.
proc timed {script} {
    set ::longest 0
    set ::last [clock milliseconds]
    set ::ticker [after 5 tick]
    set start [clock milliseconds]
    uplevel #0 $script
    set now [clock milliseconds]
    after cancel $::ticker
    # A script that never lets the timer run waits all along.
    list [expr {$now - $start}] [expr {max($::longest, $now - $::last)}]
}

proc tick {} {
    set now [clock milliseconds]
    set ::longest [expr {max($::longest, $now - $::last)}]
    set ::last $now
    set ::ticker [after 5 tick]
}

proc median {values} {
    lindex [lsort -integer $values] [expr {[llength $values] / 2}]
}

set photo [noisePhoto $width $height]
set file [file join $folder photo.png]
$photo write $file -format png
image delete $photo

set opens {}
foreach n [lrepeat $runs {}] {
    lappend opens [timed [list ::viewer::openFile $file]]
}
update

set applied 0
set last 0
# The viewer before its parts were split ran the command as ::viewer::apply.
set command [expr {[llength [info commands ::viewer::applySettings]] ? "::viewer::applySettings" : "::viewer::apply"}]
trace add execution $command leave {::apply {args {
    incr ::applied
    set ::last [clock milliseconds]
}}}
set spinbox $::viewer::control(scale)
focus -force $spinbox
update
set start [clock milliseconds]
for {set n 0} {$n < 10} {incr n} {
    after [expr {40 * $n}] [list event generate $spinbox <KeyPress-Up>]
}
after 8000 {set done 1}
vwait done
puts "keys: Scale [$spinbox get] after ten presses, $applied runs, settled after [expr {$last - $start}] ms"

$::viewer::control(reset) invoke
update
set saves {}
set direct {}
set output [file join $folder saved.png]
foreach n [lrepeat $runs {}] {
    lappend saves [timed [list ::viewer::saveFile $output]]
    set start [clock milliseconds]
    ::zubphoto::formats::writeFile $::viewer::result [file join $folder direct.png] png
    lappend direct [expr {[clock milliseconds] - $start}]
}
foreach {name pairs} [list open $opens save $saves] {
    puts [format "%s: %d ms, the window waiting at most %d ms" $name \
        [median [lmap pair $pairs {lindex $pair 0}]] [median [lmap pair $pairs {lindex $pair 1}]]]
}
puts "the writer called directly: [median $direct] ms"
file delete -force $folder
exit
