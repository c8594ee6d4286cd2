# view.tcl --
#
#	The two panes, their zoom and scrolling. Each pane shows the part of
#	its photo in view, drawn at the zoom level into a view photo of its
#	own, so that the original and the result are never touched by zooming
#	and any zoom costs only the pixels on screen.

namespace eval ::viewer {
    variable original viewerOriginal
    variable result viewerResult
    variable viewPhoto
    array set viewPhoto {original viewerOriginalView result viewerResultView}
    variable checksPhoto
    array set checksPhoto {original viewerOriginalChecks result viewerResultChecks}

    # Zoom levels as "zoom subsample" pairs of Tk's photo copy.
    variable zoomLevels {
        {1 16} {1 12} {1 8} {1 6} {1 5} {1 4} {1 3} {1 2} {2 3}
        {1 1} {3 2} {2 1} {3 1} {4 1} {6 1} {8 1} {12 1} {16 1}
    }
    variable zoom {1 1}
    # Whether the zoom follows the window: the largest level at which both
    # photos fit their panes.
    variable fitting 0
    variable zoomText {}
    # What each pane's view was last drawn of: the zoom, the part in view
    # and the photo's version.
    variable drawn
}

proc ::viewer::makePhotos {} {
    variable original
    variable result
    variable viewPhoto
    variable checksPhoto
    image create photo $original
    image create photo $result
    foreach pane {original result} {
        image create photo $viewPhoto($pane)
        image create photo $checksPhoto($pane)
    }
    # Two grays in squares of 8 pixels, as image editors show transparency.
    image create photo viewerChecksTile -width 16 -height 16
    viewerChecksTile put #cccccc -to 0 0 16 16
    viewerChecksTile put #999999 -to 0 0 8 8
    viewerChecksTile put #999999 -to 8 8 16 16
}

proc ::viewer::buildPanes {} {
    set panes [ttk::frame .images -padding 4]
    grid [imagePane original "Original"] [imagePane result "Result"] -sticky nsew -padx 2
    grid columnconfigure $panes all -weight 1 -uniform panes
    grid rowconfigure $panes 0 -weight 1
}

proc ::viewer::buildZoomBar {} {
    variable control
    variable barGroups
    set bar [ttk::frame .zoom -padding {6 0}]
    set steps [ttk::frame $bar.steps]
    set control(zoomOut) [ttk::button $steps.out -text "\u2212" -width 3 \
        -command {::viewer::zoomStep -1}]
    set control(zoomIn) [ttk::button $steps.in -text "+" -width 3 \
        -command {::viewer::zoomStep 1}]
    set control(fit) [ttk::button $steps.fit -text "Fit" -command ::viewer::zoomToFit]
    set control(actualSize) [ttk::button $steps.actual -text "100 %" \
        -command {::viewer::setZoom 1 1}]
    grid [ttk::label $steps.label -text "Zoom"] $control(zoomOut) $control(zoomIn) \
        $control(fit) $control(actualSize) \
        [ttk::label $steps.level -textvariable ::viewer::zoomText -width 12] -padx {0 4}
    set control(scrollTogether) [ttk::checkbutton $bar.together \
        -text "Scroll together" -variable ::viewer::scrollTogether \
        -command ::viewer::alignPanes]
    set barGroups($bar) [list $steps $control(scrollTogether)]
}

# A titled frame with a scrolled canvas that shows the pane's view photo.
proc ::viewer::imagePane {pane title} {
    variable viewPhoto
    variable checksPhoto
    set path .images.$pane
    ttk::labelframe $path -text $title -padding 2
    set canvas [canvas $path.canvas -highlightthickness 0 -width 480 -height 360 \
        -xscrollcommand [list ::viewer::scrolled $pane x] \
        -yscrollcommand [list ::viewer::scrolled $pane y]]
    $canvas create image 0 0 -anchor nw -image $checksPhoto($pane) -tags checks
    $canvas create image 0 0 -anchor nw -image $viewPhoto($pane) -tags view
    ttk::scrollbar $path.x -orient horizontal -command [list ::viewer::scroll $pane x]
    ttk::scrollbar $path.y -orient vertical -command [list ::viewer::scroll $pane y]
    grid $canvas $path.y -sticky nsew
    grid $path.x -sticky ew
    grid columnconfigure $path 0 -weight 1
    grid rowconfigure $path 0 -weight 1
    bindWheel $pane $canvas
    bind $canvas <Configure> [list ::viewer::paneResized $pane]
    return $path
}

# X11 reports the wheel as buttons 4 and 5, other systems as MouseWheel
# events.
proc ::viewer::bindWheel {pane canvas} {
    foreach {event axis amount} {
        <Button-4> y -1  <Button-5> y 1  <Shift-Button-4> x -1  <Shift-Button-5> x 1
    } {
        bind $canvas $event [list ::viewer::scroll $pane $axis scroll $amount units]
    }
    bind $canvas <MouseWheel> [list ::viewer::wheel $pane y %D]
    bind $canvas <Shift-MouseWheel> [list ::viewer::wheel $pane x %D]
    bind $canvas <Control-Button-4> {::viewer::zoomStep 1}
    bind $canvas <Control-Button-5> {::viewer::zoomStep -1}
    bind $canvas <Control-MouseWheel> {::viewer::zoomStep [expr {%D > 0 ? 1 : -1}]}
}

proc ::viewer::canvasOf {pane} {
    return .images.$pane.canvas
}

proc ::viewer::photoOf {pane} {
    variable $pane
    return [set $pane]
}

proc ::viewer::otherPane {pane} {
    expr {$pane eq "original" ? "result" : "original"}
}

# --- Zoom

# The size a photo of width x height has at the current zoom: every side
# times the zoom, rounded up (from 100 % up every pixel repeated zoom
# times, then every subsample-th one taken; below it the filtered
# reduction to that size).
proc ::viewer::zoomedSize {width height {level {}}} {
    variable zoom
    if {$level eq ""} {
        set level $zoom
    }
    lassign $level factor subsample
    lmap side [list $width $height] {
        expr {(wide($side) * $factor + $subsample - 1) / $subsample}
    }
}

# The room a pane's canvas has: its size on screen, or the size it asks for
# while it is not mapped.
proc ::viewer::paneRoom {pane} {
    set canvas [canvasOf $pane]
    if {[winfo ismapped $canvas]} {
        return [list [winfo width $canvas] [winfo height $canvas]]
    }
    list [$canvas cget -width] [$canvas cget -height]
}

proc ::viewer::setZoom {factor subsample} {
    variable fitting
    set fitting 0
    changeZoom [list $factor $subsample]
}

# Whether level a is below level b; levels are "zoom subsample" pairs.
proc ::viewer::levelBelow {a b} {
    lassign $a numberA denominatorA
    lassign $b numberB denominatorB
    expr {wide($numberA) * $denominatorB < wide($numberB) * $denominatorA}
}

# One listed level in or out from the current zoom, which may lie between
# the listed ones after fitting. Past the last level there is none: the
# zoom, and a fit, stay.
proc ::viewer::zoomStep {direction} {
    variable zoom
    variable zoomLevels
    set levels [expr {$direction > 0 ? $zoomLevels : [lreverse $zoomLevels]}]
    foreach level $levels {
        if {$direction > 0 ? [levelBelow $zoom $level] : [levelBelow $level $zoom]} {
            setZoom {*}$level
            return
        }
    }
    bell
}

# Whether both photos fit their panes whole at the level.
proc ::viewer::fitsAt {level} {
    foreach pane {original result} {
        set photo [photoOf $pane]
        lassign [zoomedSize [image width $photo] [image height $photo] $level] width height
        lassign [paneRoom $pane] roomX roomY
        if {$width > $roomX || $height > $roomY} {
            return 0
        }
    }
    return 1
}

# The level that shows both photos whole: the largest listed level from
# 100 % up when the photos fit at 100 %, else the exact ratio of the room
# to the side that needs it most, however small.
proc ::viewer::fitLevel {} {
    variable zoomLevels
    set best {1 1}
    if {[fitsAt {1 1}]} {
        foreach level $zoomLevels {
            if {![levelBelow $level {1 1}] && [fitsAt $level]} {
                set best $level
            }
        }
        return $best
    }
    foreach pane {original result} {
        set photo [photoOf $pane]
        lassign [paneRoom $pane] roomX roomY
        foreach size [list [image width $photo] [image height $photo]] room [list $roomX $roomY] {
            if {$size > 0 && [levelBelow [list $room $size] $best]} {
                set best [list [expr {max(1, $room)}] $size]
            }
        }
    }
    return $best
}

proc ::viewer::zoomToFit {} {
    variable fitting
    set fitting 1
    changeZoom [fitLevel]
}

# The size of a pane's photo at the current zoom, and the room its canvas
# has, as one list: width, height, room across, room down.
proc ::viewer::paneExtent {pane} {
    set photo [photoOf $pane]
    concat [zoomedSize [image width $photo] [image height $photo]] [paneRoom $pane]
}

# Sets the level, keeping the point in the middle of each pane in the
# middle (the middle of the photo when it fitted whole).
proc ::viewer::changeZoom {level} {
    variable zoom
    set centres [lmap pane {original result} {centreOf $pane}]
    set zoom $level
    foreach pane {original result} centre $centres {
        showPane $pane
        centreOn $pane $centre
    }
    alignPanes
    showZoom
}

proc ::viewer::showZoom {} {
    variable zoom
    variable zoomText
    variable fitting
    lassign $zoom factor subsample
    set percent [expr {100.0 * $factor / $subsample}]
    set zoomText [format [expr {$percent < 1 ? "%.1f %%" : "%.0f %%"}] $percent]
    if {$fitting && [fitsAt $zoom]} {
        append zoomText " (fit)"
    }
}

# --- Drawing

# A pane's title and scroll region for its photo at the current zoom, and
# its view drawn anew.
proc ::viewer::showPane {pane} {
    .images.$pane configure -text [paneTitle $pane]
    # A photo smaller than its pane sits in the middle of it.
    lassign [paneExtent $pane] zoomedWidth zoomedHeight roomX roomY
    set left [expr {-max(0, ($roomX - $zoomedWidth) / 2)}]
    set top [expr {-max(0, ($roomY - $zoomedHeight) / 2)}]
    [canvasOf $pane] configure -scrollregion [list $left $top \
        [expr {$left + max($zoomedWidth, $roomX)}] [expr {$top + max($zoomedHeight, $roomY)}]]
    redraw $pane
}

# Draws a pane's view once Tk is idle, however often it is asked for
# before: after the keys and the redrawing that wait.
proc ::viewer::redraw {pane} {
    after cancel [list ::viewer::drawView $pane]
    after idle [list ::viewer::drawView $pane]
}

# "Original — 192 × 128", the result's with what became of the command;
# the name alone while no image is open.
proc ::viewer::paneTitle {pane} {
    variable resultState
    variable loaded
    set title [expr {$pane eq "original" ? "Original" : "Result"}]
    if {!$loaded} {
        return $title
    }
    set photo [photoOf $pane]
    set size "[image width $photo] \u00d7 [image height $photo]"
    if {$pane eq "result"} {
        switch -- $resultState {
            notRun {set size "nothing was run"}
            partial {set size "partly transformed, $size"}
            failed {set size "not transformed, $size"}
        }
    }
    return "$title \u2014 $size"
}

# The part of the pane's photo that is in view, as the photo's columns and
# rows from and to (to excluded) and the canvas position of its first
# pixel: "fromX fromY toX toY originX originY". From 100 % up, canvas
# column c shows photo column c * subsample / zoom, rounded down (rows
# likewise). Below it the part is brought down by the resampler; it
# reaches a few pixels past the pane's far edge, which the rounding of its
# sides and of its position may leave short, so that the view covers the
# pane to its last pixel wherever the photo goes on.
proc ::viewer::viewRegion {pane} {
    variable zoom
    lassign $zoom factor subsample
    set photo [photoOf $pane]
    set canvas [canvasOf $pane]
    set from {}
    set to {}
    set origin {}
    foreach room [paneRoom $pane] size [list [image width $photo] [image height $photo]] axis {x y} {
        set first [expr {max(0, int([$canvas canvas$axis 0]))}]
        if {$factor < $subsample} {
            set reach [expr {$first + $room + 8}]
            set start [expr {wide($first) * $subsample / $factor}]
            set end [expr {min($size, wide($reach) * $subsample / $factor + 1)}]
            lappend origin [expr {round(double($start) * $factor / $subsample)}]
        } else {
            # Starting on a multiple of the subsample puts the part on a
            # whole canvas position.
            set start [expr {$first * $subsample / $factor / $subsample * $subsample}]
            set end [expr {min($size, ($first + $room - 1) * $subsample / $factor + 1)}]
            lappend origin [expr {$start * $factor / $subsample}]
        }
        lappend from $start
        lappend to $end
    }
    concat $from $to $origin
}

# Draws the part of the pane's photo that is in view into its view photo,
# unless the view holds it already.
proc ::viewer::drawView {pane} {
    variable viewPhoto
    variable drawn
    variable zoom
    set photo [photoOf $pane]
    set view $viewPhoto($pane)
    set region [viewRegion $pane]
    set key [list $zoom $region [photoVersion $pane]]
    if {[info exists drawn($pane)] && $drawn($pane) eq $key} {
        return
    }
    set drawn($pane) $key
    lassign $region fromX fromY toX toY originX originY
    if {$toX <= $fromX || $toY <= $fromY} {
        image create photo $view
        showChecks $pane
        return
    }
    # The package's commands give the photos they make a declared size,
    # which would hold the view at the size of an earlier reduction.
    $view configure -width 0 -height 0
    drawPart $photo $view [list $fromX $fromY $toX $toY]
    [canvasOf $pane] coords view $originX $originY
    showChecks $pane
}

# Which picture a pane's photo holds: the file opened, the result made.
proc ::viewer::photoVersion {pane} {
    variable openSerial
    variable resultSerial
    expr {$pane eq "original" ? $openSerial : $resultSerial}
}

proc ::viewer::drawPart {photo view region} {
    variable zoom
    lassign $zoom factor subsample
    lassign $region fromX fromY toX toY
    set into [list -to 0 0 -shrink -compositingrule set]
    if {$factor < $subsample} {
        lassign [zoomedSize [expr {$toX - $fromX}] [expr {$toY - $fromY}]] width height
        if {$region eq [list 0 0 [image width $photo] [image height $photo]]} {
            preview $photo $view $width $height
        } else {
            $view copy $photo -from {*}$region {*}$into
            preview $view $view $width $height
        }
    } elseif {$factor > 1 && $subsample > 1} {
        # Tk takes every subsample-th pixel before it repeats them; a level
        # such as 3/2 needs the repeat first to show every pixel.
        set enlarged [image create photo]
        $enlarged copy $photo -from {*}$region -zoom $factor $factor
        $view copy $enlarged {*}$into -subsample $subsample $subsample
        image delete $enlarged
    } else {
        $view copy $photo -from {*}$region {*}$into \
            -zoom $factor $factor -subsample $subsample $subsample
    }
}

# The preview of a photo below 100 %: its reduction to width x height by
# the package's resampler (Lanczos), every screen pixel standing for the
# photo's pixels around it, so that fine detail (black and white's dots)
# shows as the gray it makes and not as moire.
proc ::viewer::preview {photo view width height} {
    ZUB::imgresize $photo $view -size [list $width $height]
}

# A checkerboard under the view, where a transparent photo shows through;
# it lives on the canvas alone, never in the photos.
proc ::viewer::showChecks {pane} {
    variable viewPhoto
    variable checksPhoto
    set canvas [canvasOf $pane]
    set checks $checksPhoto($pane)
    set width [image width $viewPhoto($pane)]
    set height [image height $viewPhoto($pane)]
    image create photo $checks
    if {$width > 0 && $height > 0} {
        $checks copy viewerChecksTile -to 0 0 $width $height
    }
    $canvas coords checks {*}[$canvas coords view]
}
