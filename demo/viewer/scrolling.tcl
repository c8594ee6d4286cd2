# scrolling.tcl --
#
#	Scrolling the panes: the scroll bars, the wheel, and scrolling
#	together, which keeps the same place of the photo in the middle of
#	both panes through the result's turn.

namespace eval ::viewer {
    variable scrollTogether 1
}

# Tk reports a pane's new position: the scroll bar follows, the view is
# drawn anew once Tk is idle.
proc ::viewer::scrolled {pane axis first last} {
    .images.$pane.$axis set $first $last
    redraw $pane
}

# Every scroll of a pane, from its scroll bars or the wheel; with the panes
# scrolling together, the other pane follows to the same place.
proc ::viewer::scroll {pane axis args} {
    variable scrollTogether
    [canvasOf $pane] ${axis}view {*}$args
    if {$scrollTogether} {
        follow $pane
    }
}

# MouseWheel deltas come in multiples of 120 a notch on Windows and of 1 on
# macOS.
proc ::viewer::wheel {pane axis delta} {
    if {abs($delta) >= 120} {
        set delta [expr {$delta / 120}]
    }
    if {$delta != 0} {
        scroll $pane $axis scroll [expr {-$delta}] units
    }
}

# Scrolling together starts with the result where the original is.
proc ::viewer::alignPanes {} {
    variable scrollTogether
    if {$scrollTogether} {
        follow original
    }
}

# The other pane shows in its middle the place of the photo that the
# leading pane shows in its middle, through the result's turn.
proc ::viewer::follow {leader} {
    set centre [centreOf $leader]
    set angle [resultTurn]
    if {$leader eq "result"} {
        set angle [expr {(360 - $angle) % 360}]
    }
    centreOn [otherPane $leader] [turnedPoint $centre $angle]
}

# The place of a photo in the middle of its pane, as fractions of its
# width and height.
proc ::viewer::centreOf {pane} {
    set canvas [canvasOf $pane]
    lassign [paneExtent $pane] width height roomX roomY
    lmap axis {x y} size [list $width $height] room [list $roomX $roomY] {
        expr {$size <= 0 ? 0.5
              : max(0.0, min(1.0, ([$canvas canvas$axis 0] + $room / 2.0) / $size))}
    }
}

# Scrolls the pane so that the place of its photo at the fractions lies
# in its middle, as far as the scroll region lets it.
proc ::viewer::centreOn {pane fractions} {
    set canvas [canvasOf $pane]
    lassign [paneExtent $pane] width height roomX roomY
    lassign [$canvas cget -scrollregion] left top right bottom
    foreach axis {x y} size [list $width $height] room [list $roomX $roomY] \
            fraction $fractions start [list $left $top] end [list $right $bottom] {
        if {$end - $start > $room} {
            $canvas ${axis}view moveto \
                [expr {($fraction * $size - $room / 2.0 - $start) / ($end - $start)}]
        }
    }
}

# Where the point at fractions (x, y) of a photo lies once the photo is
# turned clockwise by the angle.
proc ::viewer::turnedPoint {point angle} {
    lassign $point x y
    switch -- $angle {
        90 {list [expr {1 - $y}] $x}
        180 {list [expr {1 - $x}] [expr {1 - $y}]}
        270 {list $y [expr {1 - $x}]}
        default {list $x $y}
    }
}

proc ::viewer::paneResized {pane} {
    variable fitting
    if {$fitting} {
        after cancel ::viewer::zoomToFit
        after idle ::viewer::zoomToFit
    } else {
        showPane $pane
    }
}
