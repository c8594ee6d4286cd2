# pattern.tcl --
#
#	The photo the command benchmarks work on.

# An opaque width x height photo (height defaults to the width) of varied
# colours, tiled from a 256 x 256 pattern so that no two neighbours are alike.
proc patternPhoto {name width {height {}}} {
    if {$height eq ""} {
        set height $width
    }
    set rows {}
    for {set y 0} {$y < 256} {incr y} {
        set row {}
        for {set x 0} {$x < 256} {incr x} {
            lappend row [format #%02x%02x%02x $x [expr {($x * $y + 7 * $y) & 255}] \
                [expr {(13 * $x + 29 * $y) & 255}]]
        }
        lappend rows $row
    }
    image create photo tile
    tile put $rows
    image create photo $name
    $name copy tile -to 0 0 $width $height
    image delete tile
    return $name
}
