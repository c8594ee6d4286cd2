# jpeg.tcl --
#
#	Reading a 24-megapixel JPEG (6000 x 4000, made here by cjpeg from a
#	varied photo), baseline and progressive: the zubjpeg format at full
#	scale against Img's jpeg, and at 1/4 against its own full scale. Runs
#	interleaved, medians of several each, same-run ratios.
#
#	tclsh jpeg.tcl ?runs?   (the packages of TCLLIBPATH; cjpeg on PATH)

package require Tk
package require img::jpeg
package require zubphoto::jpeg
wm withdraw .

set runs [expr {[llength $argv] > 0 ? [lindex $argv 0] : 7}]
source [file join [file dirname [file normalize [info script]]] pattern.tcl]

set folder [file join [expr {[info exists env(TMPDIR)] ? $env(TMPDIR) : "/tmp"}] \
    zubphoto-jpeg-bench-[pid]]
file mkdir $folder
patternPhoto source 6000 4000
set ppm [file join $folder source.ppm]
source write $ppm -format ppm
image delete source
set files {}
foreach {kind options} {baseline {} progressive -progressive} {
    set file [file join $folder $kind.jpg]
    exec cjpeg -quality 85 {*}$options -outfile $file $ppm
    lappend files $kind $file
}
file delete $ppm

proc readRun {file format} {
    set micros [lindex [time {image create photo work -file $file -format $format}] 0]
    image delete work
    return $micros
}

set measurements {img jpeg full zubjpeg quarter {zubjpeg -scale 1/4}}
foreach {kind file} $files {
    foreach {name format} $measurements {
        set times($kind,$name) {}
    }
}
for {set round 0} {$round <= $runs} {incr round} {
    foreach {kind file} $files {
        foreach {name format} $measurements {
            set micros [readRun $file $format]
            if {$round > 0} {
                lappend times($kind,$name) $micros
            }
        }
    }
}
file delete -force $folder

proc median {values} {
    set sorted [lsort -real $values]
    lindex $sorted [expr {[llength $sorted] / 2}]
}

puts [format "6000 x 4000 JPEG, quality 85; median (and spread) of %d runs, in ms:" $runs]
foreach {kind file} $files {
    foreach {name format} $measurements {
        set values $times($kind,$name)
        set ms($kind,$name) [expr {[median $values] / 1000.0}]
        puts [format "  %-12s %-8s %9.1f  (%.1f to %.1f)" $kind $name $ms($kind,$name) \
            [expr {[tcl::mathfunc::min {*}$values] / 1000.0}] \
            [expr {[tcl::mathfunc::max {*}$values] / 1000.0}]]
    }
}
puts [format "%-44s %7s" figure ratio]
foreach {kind file} $files {
    puts [format "%-44s %7.2f" "$kind: zubjpeg full scale / Img" \
        [expr {$ms($kind,full) / $ms($kind,img)}]]
    puts [format "%-44s %7.2f" "$kind: zubjpeg at 1/4 / zubjpeg full scale" \
        [expr {$ms($kind,quarter) / $ms($kind,full)}]]
}
exit
