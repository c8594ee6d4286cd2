# make-sample.tcl OUTPUT.png -- draws the sample image that the project ships:
# 192 x 128, colour gradients, a disc, stripes that show where sampling
# falls, and a band of transparent stripes that shows how alpha is treated.
# Run under wish, or tclsh with a display.

package require Tk
wm withdraw .

proc hex {r g b} {
    format #%02x%02x%02x $r $g $b
}

set width 192
set height 128
set image [image create photo -width $width -height $height]
set rows {}
for {set y 0} {$y < $height} {incr y} {
    set row {}
    for {set x 0} {$x < $width} {incr x} {
        set r [expr {255 * $x / ($width - 1)}]
        set g [expr {255 * $y / ($height - 1)}]
        set b [expr {255 - ($r + $g) / 2}]
        set dx [expr {$x - 136}]
        set dy [expr {$y - 64}]
        if {$dx * $dx + $dy * $dy < 40 * 40} {
            lassign {250 230 40} r g b
        }
        if {$x < 48 && ($x / 3) % 2 == 0} {
            lassign {20 20 20} r g b
        }
        lappend row [hex $r $g $b]
    }
    lappend rows $row
}
$image put $rows

# Tk 8.6 sets transparency per pixel as all or nothing.
for {set y 104} {$y < 124} {incr y} {
    for {set x 48} {$x < $width} {incr x} {
        $image transparency set $x $y [expr {($x - 48) % 32 >= 16}]
    }
}

$image write [lindex $argv 0] -format png
exit
