# commands.tcl --
#
#	Whole-command benchmark: each transform on an opaque photo against
#	Tk's own photo operations on the same photos, measured in one run,
#	interleaved, as the median of several runs each. Prints every figure
#	as a ratio beside the most it should be.
#
#	tclsh commands.tcl ?side? ?runs?   (the package of this checkout, or TCLLIBPATH's)

source [file join [file dirname [file dirname [file normalize [info script]]]] \
    share zubphoto programs.tcl]
zubphoto::programs::usePackageBesideMe
zubphoto::programs::requireTk
package require ZUBPhoto
wm withdraw .

set side [expr {[llength $argv] > 0 ? [lindex $argv 0] : 2048}]
set runs [expr {[llength $argv] > 1 ? [lindex $argv 1] : 9}]

source [file join [file dirname [file normalize [info script]]] pattern.tcl]
patternPhoto source $side
image create photo source75
source75 copy source -to 0 0 [expr {$side * 75 / 100}] [expr {$side * 75 / 100}]
image create photo source200
source200 copy source -to 0 0 [expr {$side * 2}] [expr {$side * 2}]
image create photo source50
source50 copy source -to 0 0 [expr {$side / 2}] [expr {$side / 2}]
set halfSide [expr {$side / 2}]

# Each measurement is one timed run in a fresh photo named work; the rounds
# below interleave them.
proc transformRun {options {from source}} {
    image create photo work
    work copy $from
    set micros [lindex [time {ZUB::imgtransform work {*}$options}] 0]
    image delete work
    return $micros
}

# ZUB::imgcopy into a new photo, as a script makes a transformed copy.
proc copyRun {options} {
    image create photo work
    set micros [lindex [time {ZUB::imgcopy source work {*}$options}] 0]
    image delete work
    return $micros
}

# The two Tk calls that every transform ends with, alone: the photo resized
# to the result's size and a photo of that size put into it with the set
# rule, as the transform puts its result (a plain copy blends instead).
proc tkPartRun {result} {
    image create photo work
    work copy source
    set micros [lindex [time {
        work configure -width [image width $result] -height [image height $result]
        work copy $result -compositingrule set
    }] 0]
    image delete work
    return $micros
}

proc tkCopyRun {from args} {
    image create photo work
    set micros [lindex [time {work copy $from {*}$args}] 0]
    image delete work
    return $micros
}

set measurements {
    rotate90    {transformRun {-rotate 90}}
    rotate180   {transformRun {-rotate 180}}
    rotate270   {transformRun {-rotate 270}}
    gray        {transformRun {-gray 1}}
    bw          {transformRun {-bw 1}}
    scale50     {transformRun {-scale 50}}
    scale75     {transformRun {-scale 75}}
    scale200    {transformRun {-scale 200}}
    scale200-half {transformRun {-scale 200} source50}
    imgcopy90   {copyRun {-rotate 90}}
    imgcopy50   {copyRun {-scale 50}}
    imgcopyGray {copyRun {-gray 1}}
    copy        {tkCopyRun source}
    copy75      {tkCopyRun source75}
    copy200     {tkCopyRun source200}
    subsample2  {tkCopyRun source -subsample 2 2}
    zoom2       {tkCopyRun source -zoom 2 2}
    zoom2-half  {tkCopyRun source50 -zoom 2 2}
    subsample-1 {tkCopyRun source -subsample -1 -1}
    tk-same     {tkPartRun source}
    tk-50       {tkPartRun source50}
    tk-75       {tkPartRun source75}
    tk-200      {tkPartRun source200}
}

foreach {name script} $measurements {
    set times($name) {}
}
# Interleaved rounds, after one warm-up round, so that drift in the machine
# touches every figure alike. Each measurement is made twice in a row and
# the second is kept: how fast a large photo operation runs depends on
# whether the memory it takes is already in place or comes fresh from the
# system, which the allocator decides by what came before; so each figure
# is that of its own operation repeated, as in a batch of them.
for {set round 0} {$round <= $runs} {incr round} {
    foreach {name script} $measurements {
        eval $script
        set micros [eval $script]
        if {$round > 0} {
            lappend times($name) $micros
        }
    }
}

proc median {values} {
    set sorted [lsort -real $values]
    set n [llength $sorted]
    if {$n % 2} {
        return [lindex $sorted [expr {$n / 2}]]
    }
    expr {([lindex $sorted [expr {$n / 2 - 1}]] + [lindex $sorted [expr {$n / 2}]]) / 2.0}
}

foreach {name script} $measurements {
    set ms($name) [expr {[median $times($name)] / 1000.0}]
}

puts [format "Photo %d x %d, opaque; median of %d runs each, in ms:" $side $side $runs]
foreach {name script} $measurements {
    puts [format "  %-14s %9.2f" $name $ms($name)]
}
puts ""
puts "Tk's part: the resize and put that the transform itself ends with, over the"
puts "same baseline; the ratio cannot go below it."
puts [format "%-44s %7s %7s %10s" figure ratio "at most" "Tk's part"]
foreach {figure numerator denominator target tkPart} [list \
    {-rotate 90 / Tk copy}                    rotate90  copy        1.4  tk-same \
    {-rotate 270 / Tk copy}                   rotate270 copy        1.4  tk-same \
    {-rotate 180 / Tk copy}                   rotate180 copy        1.3  tk-same \
    {-gray 1 / Tk copy}                       gray      copy        1.2  {} \
    {-bw 1 / Tk copy}                         bw        copy        2.0  {} \
    {-scale 50 / Tk copy of the source}       scale50   copy        0.7  tk-50 \
    {-scale 50 / Tk -subsample 2 2}           scale50   subsample2  1.0  tk-50 \
    {-scale 75 / Tk copy of the result's size} scale75  copy75      1.2  tk-75 \
    {-scale 200 / Tk copy of the result's size} scale200 copy200    1.35 tk-200 \
    {-scale 200 / Tk -zoom 2 2}               scale200  zoom2       0.6  tk-200 \
    "-scale 200 / Tk -zoom 2 2, at $halfSide" scale200-half zoom2-half 0.9 {} \
    {-rotate 180 / Tk -subsample -1 -1}       rotate180 subsample-1 0.6  tk-same \
    {imgcopy -rotate 90 / Tk copy}            imgcopy90 copy        1.2  {} \
    {imgcopy -scale 50 / Tk copy of the source} imgcopy50 copy      0.35 {} \
    {imgcopy -gray 1 / Tk copy}               imgcopyGray copy      0.65 {} \
] {
    set ratio [expr {$ms($numerator) / $ms($denominator)}]
    set part -
    if {$tkPart ne ""} {
        set part [format %.2f [expr {$ms($tkPart) / $ms($denominator)}]]
    }
    puts [format "%-44s %7.2f %7.2f %10s%s" $figure $ratio $target $part \
        [expr {$ratio > $target ? "  over" : ""}]]
}
exit
