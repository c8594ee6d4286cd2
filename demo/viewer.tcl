#!/bin/sh
# viewer.tcl --
#
#	Tries ZUB::imgcopy on an image: the original and the result side by
#	side, a control for every option, the result's size and the time the
#	command took, the command's error message in the status line, zoom,
#	and saving the result in any format this process can write.
#
#	wish viewer.tcl ?IMAGE?
#
#	Without IMAGE it asks for one with a file dialog. Sourced by another
#	script, it builds its window but opens nothing: that script drives it
#	through ::viewer::openFile, ::viewer::saveFile, ::viewer::setZoom, the
#	widgets in ::viewer::control and ::viewer::apply. \
exec wish "$0" ${1+"$@"}

package require Tk 8.6-

namespace eval ::viewer {
    variable here [file dirname [file normalize [info script]]]

    # The value word of each option; "none" (or an empty word) leaves the
    # option out.
    variable settings
    array set settings {scale none scalex none scaley none rotate none gray 0 bw 0}

    # Widget paths by name: the option controls, the buttons, the zoom
    # controls.
    variable control

    variable original viewerOriginal
    variable result viewerResult
    # What each pane shows: the part of its photo in view, at the zoom level.
    # The original and the result themselves are never touched by zooming.
    variable viewPhoto
    array set viewPhoto {original viewerOriginalView result viewerResultView}
    variable checksPhoto
    array set checksPhoto {original viewerOriginalChecks result viewerResultChecks}

    variable loaded 0
    variable openedFile {}
    # The folder the file dialogs start in: where the last file was opened
    # or saved.
    variable folder [pwd]
    # Where Save writes: the file of the last Save As for this image.
    variable savedFile {}
    variable saveType {}
    variable jpegQuality 90

    # done, partial (a step failed; the photo holds the steps before it),
    # failed (the first step failed; the photo is the original's copy) or
    # notRun (a value error; nothing was run).
    variable resultState notRun
    # The option words of the result shown, and whether it is a result
    # (not a plain copy) that no file holds yet.
    variable appliedWords {}
    variable unsaved 0
    variable command {}
    variable resultInfo {}
    variable status {}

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
    variable scrollTogether 1

    # Spinbox steps: coarse, and fine with Shift or Control held, as the
    # modifier state of the last key or button pressed in a spinbox says.
    variable coarseStep 5
    variable fineStep 1
    variable spinState 0
    variable spinLimits {1 1000}

    # Work from which a transform or a file shows the busy cursor and says
    # what runs: the pixels read and written, about 100 ms of it.
    variable busyPixels 8000000
}

# The helpers shared by the programs lie in share/zubphoto, in the checkout
# as in an install.
proc ::viewer::usePackageBesideMe {} {
    variable here
    set shared [file join [file dirname $here] share zubphoto]
    source [file join $shared programs.tcl]
    source [file join $shared reduce.tcl]
    source [file join $shared orientation.tcl]
    ::zubphoto::programs::usePackageBesideMe
}

proc ::viewer::build {} {
    variable control
    variable original
    variable result
    variable viewPhoto
    variable checksPhoto

    wm title . "ZUBPhoto viewer"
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
    buildMenus

    set bar [ttk::frame .controls -padding 4]
    set control(open) [ttk::button $bar.open -text "Open\u2026" -command ::viewer::chooseFile]
    set control(saveAs) [ttk::button $bar.saveAs -text "Save As\u2026" -command ::viewer::saveAs]
    grid $control(open) $control(saveAs) -row 0 -padx {0 4}
    set column 2
    foreach {name label} {scale "Scale %" scalex "Scale x %" scaley "Scale y %"} {
        set control($name) [ttk::spinbox $bar.$name -width 5 \
            -textvariable ::viewer::settings($name)]
        # The arrow keys and plain clicks reach <<Increment>> and
        # <<Decrement>> through the class bindings; Shift- and
        # Control-clicks select text there, so they are caught first.
        bind $control($name) <KeyPress> {set ::viewer::spinState %s}
        bind $control($name) <ButtonPress> {set ::viewer::spinState %s}
        bind $control($name) <<Increment>> "[list ::viewer::spin $name 1]; break"
        bind $control($name) <<Decrement>> "[list ::viewer::spin $name -1]; break"
        foreach modifier {Shift Control} {
            bind $control($name) <$modifier-ButtonPress-1> \
                "if {\[[list ::viewer::spinClick $name] %x %y %s\]} break"
        }
        grid [ttk::label $bar.${name}Label -text $label] -row 0 -column $column -padx {8 2}
        grid $control($name) -row 0 -column [incr column]
        incr column
    }
    set control(rotate) [ttk::combobox $bar.rotate -width 5 -state readonly \
        -values {none 90 180 270} -textvariable ::viewer::settings(rotate)]
    bind $control(rotate) <<ComboboxSelected>> ::viewer::apply
    # The wheel passing over the box is meant for the panes, not the angle.
    foreach event {<MouseWheel> <Shift-MouseWheel> <ButtonPress-4> <ButtonPress-5>} {
        bind $control(rotate) $event break
    }
    grid [ttk::label $bar.rotateLabel -text "Rotate"] -row 0 -column $column -padx {8 2}
    grid $control(rotate) -row 0 -column [incr column]
    foreach {name label} {gray "Gray" bw "Black and white"} {
        set control($name) [ttk::checkbutton $bar.$name -text $label \
            -variable ::viewer::settings($name) -command ::viewer::apply]
        grid $control($name) -row 0 -column [incr column] -padx {8 0}
    }
    set control(apply) [ttk::button $bar.apply -text "Apply" -command ::viewer::apply]
    set control(reset) [ttk::button $bar.reset -text "Reset" -command ::viewer::reset]
    grid $control(apply) -row 0 -column [incr column] -padx {12 0}
    grid $control(reset) -row 0 -column [incr column] -padx {4 0}
    foreach name {scale scalex scaley} {
        bind $control($name) <Return> ::viewer::apply
        bind $control($name) <KP_Enter> ::viewer::apply
    }

    set panes [ttk::frame .images -padding 4]
    grid [imagePane original "Original"] [imagePane result "Result"] -sticky nsew -padx 2
    grid columnconfigure $panes all -weight 1 -uniform panes
    grid rowconfigure $panes 0 -weight 1

    set zoomBar [ttk::frame .zoom -padding {6 0}]
    set control(zoomOut) [ttk::button $zoomBar.out -text "\u2212" -width 3 \
        -command {::viewer::zoomStep -1}]
    set control(zoomIn) [ttk::button $zoomBar.in -text "+" -width 3 \
        -command {::viewer::zoomStep 1}]
    set control(fit) [ttk::button $zoomBar.fit -text "Fit" -command ::viewer::zoomToFit]
    set control(actualSize) [ttk::button $zoomBar.actual -text "100 %" \
        -command {::viewer::setZoom 1 1}]
    set control(scrollTogether) [ttk::checkbutton $zoomBar.together \
        -text "Scroll together" -variable ::viewer::scrollTogether \
        -command ::viewer::alignPanes]
    grid [ttk::label $zoomBar.label -text "Zoom"] $control(zoomOut) $control(zoomIn) \
        $control(fit) $control(actualSize) \
        [ttk::label $zoomBar.level -textvariable ::viewer::zoomText -width 12] \
        $control(scrollTogether) -padx {0 4}

    ttk::label .command -textvariable ::viewer::command -padding {6 0} -font TkFixedFont
    ttk::label .resultInfo -textvariable ::viewer::resultInfo -padding {6 0}
    ttk::label .status -textvariable ::viewer::status -padding {6 2} -relief sunken
    grid $bar -sticky w
    grid $panes -sticky nsew
    grid $zoomBar -sticky w
    grid .command -sticky w
    grid .resultInfo -sticky w
    grid .status -sticky ew
    grid columnconfigure . 0 -weight 1
    grid rowconfigure . 1 -weight 1

    bindKeys
    showZoom
    showPane original
    showPane result
    setStatus "Open an image to begin."
    # The window keeps the size it opens with, whatever the images and
    # messages ask for later; the person resizes it, and the panes scroll.
    update idletasks
    wm geometry . [winfo reqwidth .]x[winfo reqheight .]
    # Narrower, the tool bars would hide controls; lower, the panes vanish.
    wm minsize . [expr {max([winfo reqwidth .controls], [winfo reqwidth .zoom])}] \
        [expr {[winfo reqheight .] - [winfo reqheight .images] + 160}]
    wm protocol . WM_DELETE_WINDOW ::viewer::quit
    # Long messages wrap within the window rather than widen it.
    wrapMessages [winfo reqwidth .]
    bind . <Configure> {if {"%W" eq "."} {::viewer::wrapMessages %w}}
}

proc ::viewer::wrapMessages {width} {
    foreach label {.command .resultInfo .status} {
        $label configure -wraplength [expr {max(100, $width - 16)}]
    }
}

proc ::viewer::buildMenus {} {
    menu .menubar -tearoff 0
    . configure -menu .menubar
    menu .menubar.file -tearoff 0
    .menubar add cascade -label File -underline 0 -menu .menubar.file
    .menubar.file add command -label "Open\u2026" -underline 0 \
        -accelerator Ctrl+O -command ::viewer::chooseFile
    .menubar.file add command -label Save -underline 0 \
        -accelerator Ctrl+S -command ::viewer::save
    .menubar.file add command -label "Save As\u2026" -underline 5 \
        -accelerator Ctrl+Shift+S -command ::viewer::saveAs
    .menubar.file add separator
    .menubar.file add command -label Quit -underline 0 \
        -accelerator Ctrl+Q -command ::viewer::quit
    menu .menubar.transform -tearoff 0
    .menubar add cascade -label Transform -underline 0 -menu .menubar.transform
    foreach {name label underline} {scale "Scale %" 0 scalex "Scale x %" 6 scaley "Scale y %" 6} {
        .menubar.transform add command -label "$label\u2026" -underline $underline \
            -command [list ::viewer::editField $name]
    }
    .menubar.transform add separator
    foreach angle {none 90 180 270} {
        .menubar.transform add radiobutton -label "Rotate $angle" \
            -variable ::viewer::settings(rotate) -value $angle -command ::viewer::apply
    }
    .menubar.transform add separator
    .menubar.transform add checkbutton -label Gray -underline 0 \
        -variable ::viewer::settings(gray) -command ::viewer::apply
    .menubar.transform add checkbutton -label "Black and White" -underline 0 \
        -variable ::viewer::settings(bw) -command ::viewer::apply
    .menubar.transform add separator
    .menubar.transform add command -label Apply -underline 0 -accelerator Return \
        -command ::viewer::apply
    .menubar.transform add command -label Reset -underline 2 -command ::viewer::reset
    menu .menubar.view -tearoff 0
    .menubar add cascade -label View -underline 0 -menu .menubar.view
    .menubar.view add command -label "Zoom In" -underline 5 \
        -accelerator Ctrl++ -command {::viewer::zoomStep 1}
    .menubar.view add command -label "Zoom Out" -underline 5 \
        -accelerator Ctrl+\u2212 -command {::viewer::zoomStep -1}
    .menubar.view add command -label "Actual Size" -underline 0 \
        -accelerator Ctrl+0 -command {::viewer::setZoom 1 1}
    .menubar.view add command -label "Fit to Window" -underline 0 \
        -accelerator Ctrl+9 -command ::viewer::zoomToFit
    .menubar.view add separator
    .menubar.view add checkbutton -label "Scroll Together" -underline 0 \
        -variable ::viewer::scrollTogether -command ::viewer::alignPanes
    menu .menubar.help -tearoff 0
    .menubar add cascade -label Help -underline 0 -menu .menubar.help
    .menubar.help add command -label "Keyboard Shortcuts" -underline 0 -accelerator F1 \
        -command ::viewer::showShortcuts
}

# The field of a scale option, focused with its value selected for typing.
proc ::viewer::editField {name} {
    variable control
    focus $control($name)
    $control($name) selection range 0 end
    $control($name) icursor end
}

proc ::viewer::showShortcuts {} {
    tk_messageBox -parent . -type ok -title "Keyboard shortcuts" -message "Keyboard shortcuts" \
        -detail [join {
            "Ctrl+O\tOpen an image"
            "Ctrl+S\tSave the result"
            "Ctrl+Shift+S\tSave the result as"
            "Return\tApply a value typed in a field"
            "Up, Down\tStep a scale by 5 (with Shift or Ctrl by 1)"
            "Ctrl+plus, Ctrl+minus\tZoom in, out (also Ctrl with the wheel)"
            "Ctrl+0\tActual size (100 %)"
            "Ctrl+9\tFit to window"
            "Wheel, Shift+wheel\tScroll down, sideways"
            "F1\tThis list"
            "Ctrl+Q, Escape\tQuit (asking first when the result is not saved)"
        } \n]
}

# The shortcuts work wherever the focus is in the main window: the entries'
# own bindings ignore Control keys. Key-9 is spelled out: Tk 9 would read
# <Control-9> as the ninth mouse button.
proc ::viewer::bindKeys {} {
    foreach {sequences script} {
        {<Control-o>}                              ::viewer::chooseFile
        {<Control-s>}                              ::viewer::save
        {<Control-Shift-S>}                        ::viewer::saveAs
        {<Control-q> <Escape>}                     ::viewer::quit
        {<Control-plus> <Control-equal> <Control-KP_Add>}  {::viewer::zoomStep 1}
        {<Control-minus> <Control-KP_Subtract>}    {::viewer::zoomStep -1}
        {<Control-0> <Control-KP_0> <Control-KP_Insert>}   {::viewer::setZoom 1 1}
        {<Control-Key-9> <Control-KP_9> <Control-KP_Prior>}    ::viewer::zoomToFit
        {<F1> <Help>}                              ::viewer::showShortcuts
    } {
        foreach sequence $sequences {
            bind . $sequence $script
        }
    }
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

    # X11 reports the wheel as buttons 4 and 5, other systems as MouseWheel
    # events.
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
    bind $canvas <Configure> [list ::viewer::paneResized $pane]
    return $path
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

# --- Zoom and scrolling

# The size a photo of width x height has at the current zoom: from 100 %
# up every pixel repeated zoom times, then every subsample-th one taken;
# below it the size of the averaged reduction to that size, which its
# whole-percentage last step may leave a pixel or two short.
proc ::viewer::zoomedSize {width height {level {}}} {
    variable zoom
    if {$level eq ""} {
        set level $zoom
    }
    lassign $level factor subsample
    set size [lmap side [list $width $height] {
        expr {(wide($side) * $factor + $subsample - 1) / $subsample}
    }]
    if {$factor < $subsample} {
        set size [::zubphoto::reduce::reducedSize $width $height {*}$size]
    }
    return $size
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
# the listed ones after fitting.
proc ::viewer::zoomStep {direction} {
    variable zoom
    variable zoomLevels
    set levels [expr {$direction > 0 ? $zoomLevels : [lreverse $zoomLevels]}]
    set next $zoom
    foreach level $levels {
        if {$direction > 0 ? [levelBelow $zoom $level] : [levelBelow $level $zoom]} {
            set next $level
            break
        }
    }
    setZoom {*}$next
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
    if {[fitsAt {1 1}]} {
        set best {1 1}
        foreach level $zoomLevels {
            if {![levelBelow $level {1 1}] && [fitsAt $level]} {
                set best $level
            }
        }
        return $best
    }
    set best {1 1}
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
    set centres {}
    foreach pane {original result} {
        set canvas [canvasOf $pane]
        lassign [paneExtent $pane] width height roomX roomY
        set centre {}
        foreach {axis size room} [list x $width $roomX y $height $roomY] {
            set first [$canvas canvas$axis 0]
            lappend centre [expr {$size > $room ? ($first + $room / 2.0) / $size : 0.5}]
        }
        lappend centres $centre
    }
    set zoom $level
    foreach pane {original result} centre $centres {
        set canvas [canvasOf $pane]
        showPane $pane
        lassign [paneExtent $pane] width height roomX roomY
        foreach {axis size room fraction} [list x $width $roomX [lindex $centre 0] \
                y $height $roomY [lindex $centre 1]] {
            if {$size > $room} {
                $canvas ${axis}view moveto [expr {($fraction * $size - $room / 2.0) / $size}]
            }
        }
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

# A pane's title and scroll region for its photo at the current zoom, and
# its view drawn anew.
proc ::viewer::showPane {pane} {
    variable resultState
    set photo [photoOf $pane]
    set width [image width $photo]
    set height [image height $photo]
    set title [expr {$pane eq "original" ? "Original" : "Result"}]
    set size "$width \u00d7 $height"
    if {$pane eq "result" && $resultState eq "notRun"} {
        set size "nothing was run"
    } elseif {$pane eq "result" && $resultState eq "partial"} {
        set size "partly transformed, $size"
    } elseif {$pane eq "result" && $resultState eq "failed"} {
        set size "not transformed, $size"
    }
    .images.$pane configure -text "$title \u2014 $size"
    # A photo smaller than its pane sits in the middle of it.
    lassign [paneExtent $pane] zoomedWidth zoomedHeight roomX roomY
    set left [expr {-max(0, ($roomX - $zoomedWidth) / 2)}]
    set top [expr {-max(0, ($roomY - $zoomedHeight) / 2)}]
    [canvasOf $pane] configure -scrollregion [list $left $top \
        [expr {$left + max($zoomedWidth, $roomX)}] [expr {$top + max($zoomedHeight, $roomY)}]]
    drawView $pane
}

# Draws the part of the pane's photo that is in view into its view photo,
# so that any zoom costs only the pixels in view. From 100 % up, canvas
# column c shows photo column c * subsample / zoom, rounded down (rows
# likewise); below it, the part in view is brought down by averaging, so
# that every screen pixel stands for the photo's pixels it covers.
proc ::viewer::drawView {pane} {
    variable zoom
    variable viewPhoto
    set photo [photoOf $pane]
    set view $viewPhoto($pane)
    set canvas [canvasOf $pane]
    lassign $zoom factor subsample
    lassign [paneRoom $pane] roomX roomY
    set reducing [expr {$factor < $subsample}]
    set from {}
    set to {}
    set origin {}
    foreach {axis room size} [list x $roomX [image width $photo] y $roomY [image height $photo]] {
        set first [expr {max(0, int([$canvas canvas$axis 0]))}]
        if {$reducing} {
            set start [expr {wide($first) * $subsample / $factor}]
            set end [expr {min($size, (wide($first) + $room) * $subsample / $factor + 1)}]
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
    lassign $from fromX fromY
    lassign $to toX toY
    if {$toX <= $fromX || $toY <= $fromY} {
        image create photo $view
        showChecks $pane
        return
    }
    set region [list -from $fromX $fromY $toX $toY]
    set into [list -to 0 0 -shrink -compositingrule set]
    # The package's commands give the photos they make a declared size,
    # which would hold the view at the size of an earlier reduction.
    $view configure -width 0 -height 0
    if {$reducing} {
        lassign [zoomedSize [expr {$toX - $fromX}] [expr {$toY - $fromY}]] width height
        if {$fromX == 0 && $fromY == 0 && $toX == [image width $photo] && $toY == [image height $photo]} {
            ::zubphoto::reduce::toSize $photo $view $width $height
        } else {
            $view copy $photo {*}$region {*}$into
            ::zubphoto::reduce::toSize $view $view $width $height
        }
    } elseif {$factor > 1 && $subsample > 1} {
        # Tk takes every subsample-th pixel before it repeats them; a level
        # such as 3/2 needs the repeat first to show every pixel.
        set enlarged [image create photo]
        $enlarged copy $photo {*}$region -zoom $factor $factor
        $view copy $enlarged {*}$into -subsample $subsample $subsample
        image delete $enlarged
    } else {
        $view copy $photo {*}$region {*}$into \
            -zoom $factor $factor -subsample $subsample $subsample
    }
    $canvas coords view {*}$origin
    showChecks $pane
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

# Tk reports a pane's new position: the scroll bar follows, the view is
# drawn anew once Tk is idle.
proc ::viewer::scrolled {pane axis first last} {
    .images.$pane.$axis set $first $last
    after cancel [list ::viewer::drawView $pane]
    after idle [list ::viewer::drawView $pane]
}

# Every scroll of a pane, from its scroll bars or the wheel; with the panes
# scrolling together, the other pane makes the same move.
proc ::viewer::scroll {pane axis args} {
    variable scrollTogether
    set panes [list $pane]
    if {$scrollTogether} {
        lappend panes [otherPane $pane]
    }
    foreach each $panes {
        [canvasOf $each] ${axis}view {*}$args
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
    if {!$scrollTogether} {
        return
    }
    set from [canvasOf original]
    set to [canvasOf result]
    $to xview moveto [lindex [$from xview] 0]
    $to yview moveto [lindex [$from yview] 0]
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

# --- Controls

# A spinbox arrow or arrow key: the next multiple of the step up or down,
# by 5, or by 1 with Shift or Control held. From "none" it starts at 100,
# the size that is no change.
proc ::viewer::spin {name direction} {
    variable settings
    variable spinState
    variable coarseStep
    variable fineStep
    variable spinLimits
    set step [expr {$spinState & 0x5 ? $fineStep : $coarseStep}]
    set value [string trim $settings($name)]
    if {![string is integer -strict $value]} {
        set value 100
    }
    if {$direction > 0} {
        set value [expr {($value / $step + 1) * $step}]
    } else {
        set value [expr {(($value + $step - 1) / $step - 1) * $step}]
    }
    lassign $spinLimits lowest highest
    set settings($name) [expr {max($lowest, min($highest, $value))}]
    $::viewer::control($name) selection range 0 end
    # Key repeats queued while a transform runs all land before Tk is idle
    # again: only the last setting runs.
    after cancel ::viewer::apply
    after idle ::viewer::apply
}

# A click with a modifier: on an arrow it spins by the fine step; returns
# whether it did.
proc ::viewer::spinClick {name x y state} {
    variable control
    variable spinState
    # Newer themes name the elements Spinbox.uparrow and so on.
    switch -glob -- [$control($name) identify element $x $y] {
        *uparrow {set direction 1}
        *downarrow {set direction -1}
        default {return 0}
    }
    set spinState $state
    spin $name $direction
    return 1
}

proc ::viewer::reset {} {
    variable settings
    array set settings {scale none scalex none scaley none rotate none gray 0 bw 0}
    apply
}

proc ::viewer::setStatus {message {isError 0}} {
    variable status
    set status $message
    .status configure -foreground [expr {$isError ? "#b00000" : ""}]
}

# Quits, asking first when the result shown is one not yet saved.
proc ::viewer::quit {} {
    variable unsaved
    if {$unsaved && [tk_messageBox -parent . -icon warning -type okcancel -default cancel \
            -title "Quit" -message "The result is not saved." \
            -detail "Quit anyway and lose it?"] ne "ok"} {
        return 0
    }
    destroy .
    return 1
}

# --- Files

proc ::viewer::chooseFile {} {
    variable folder
    set file [tk_getOpenFile -parent . -title "Open an image" -initialdir $folder \
        -filetypes [::zubphoto::formats::fileTypes]]
    if {$file ne ""} {
        openFile $file
    }
}

# Reads the image into a photo of its own first, so that a file that cannot
# be read leaves the current original in place.
proc ::viewer::openFile {file} {
    variable original
    variable loaded
    variable openedFile
    variable savedFile
    variable folder
    variable fitting
    beginBusy "Loading \"$file\"\u2026"
    set failed [catch {
        set format [::zubphoto::formats::prepareRead $file]
        image create photo -file $file {*}[expr {$format eq "" ? ""
            : [list -format [::zubphoto::formats::photoFormat $format]]}]
    } photo]
    endBusy
    if {$failed} {
        setStatus "Cannot open \"$file\": [::zubphoto::formats::inUserTerms $photo]" 1
        return 0
    }
    set note [upright $photo $format $file]
    image create photo $original
    $original copy $photo
    image delete $photo
    set loaded 1
    set openedFile $file
    set savedFile {}
    set folder [file dirname [file normalize $file]]
    wm title . "ZUBPhoto viewer \u2014 [file tail $file]"
    # Small images start at their own size, large ones fitted to the window.
    lassign [paneRoom original] roomX roomY
    set fitting [expr {[image width $original] > $roomX || [image height $original] > $roomY}]
    if {!$fitting} {
        set ::viewer::zoom {1 1}
    }
    apply
    foreach pane {original result} {
        foreach axis {x y} {
            [canvasOf $pane] ${axis}view moveto 0
        }
    }
    if {$note ne ""} {
        setStatus $note
    }
    return 1
}

# Turns a camera photo read from a JPEG or WebP file upright, as its Exif
# Orientation says; returns "" or, when the orientation cannot be read, a
# note saying that the photo is shown as stored.
proc ::viewer::upright {photo format file} {
    if {$format ni {jpeg webp}} {
        return ""
    }
    if {[catch {::zubphoto::orientation::ofFile $file} orientation]} {
        return "Shown as stored, perhaps on its side: $orientation."
    }
    ::zubphoto::orientation::upright $photo $orientation
    return ""
}

# The file types of the save dialog: the formats this process can write.
proc ::viewer::saveTypes {} {
    lrange [::zubphoto::formats::fileTypes] 1 end-1
}

# The file name to save to. A type chosen in the dialog that names a format
# sets the extension: it replaces the extension of another format, or is
# added to a name that has none of a format. Without one, a name with no
# extension of a format gets ".png".
proc ::viewer::fileToSave {file type} {
    set chosen {}
    foreach name [::zubphoto::formats::names] {
        if {[::zubphoto::formats::description $name] eq $type} {
            set chosen $name
        }
    }
    set named [::zubphoto::formats::byExtension $file]
    if {$chosen eq "" || $named eq $chosen} {
        return [expr {$named eq "" && [file extension $file] eq "" ? "$file.png" : $file}]
    }
    set stem [expr {$named eq "" ? $file : [file rootname $file]}]
    return $stem[lindex [::zubphoto::formats::extensions $chosen] 0]
}

proc ::viewer::save {} {
    variable savedFile
    if {$savedFile eq ""} {
        return [saveAs]
    }
    saveFile $savedFile
}

proc ::viewer::saveAs {} {
    variable folder
    variable openedFile
    variable saveType
    variable jpegQuality
    if {![canSave]} {
        return 0
    }
    set stem [expr {$openedFile eq "" ? "result" : "[file rootname [file tail $openedFile]]-result"}]
    # The type shown first is the one of the name offered; only a type the
    # person then picks sets the extension.
    set offered [::zubphoto::formats::description png]
    set saveType $offered
    set file [tk_getSaveFile -parent . -title "Save the result" -initialdir $folder \
        -initialfile $stem.png -filetypes [saveTypes] -typevariable ::viewer::saveType]
    if {$file eq ""} {
        return 0
    }
    set file [fileToSave $file [expr {$saveType eq $offered ? "" : $saveType}]]
    if {[::zubphoto::formats::byExtension $file] eq "jpeg"} {
        set quality [askJpegQuality]
        if {$quality eq ""} {
            return 0
        }
        set jpegQuality $quality
    }
    saveFile $file
}

# What is saved is what the controls show: a value typed but not yet
# applied runs first, and a failure then refuses the save.
proc ::viewer::canSave {} {
    variable loaded
    variable resultState
    variable appliedWords
    if {!$loaded} {
        setStatus "Open an image first." 1
        return 0
    }
    if {[optionWords] ne $appliedWords && ![apply]} {
        return 0
    }
    if {$resultState ne "done"} {
        setStatus "Nothing to save: the last command failed." 1
        return 0
    }
    return 1
}

# Writes the result in the format the file's extension names, JPEG at the
# quality last chosen. Save writes to the same file from then on.
proc ::viewer::saveFile {file} {
    variable result
    variable unsaved
    variable savedFile
    variable folder
    variable jpegQuality
    if {![canSave]} {
        return 0
    }
    if {[catch {::zubphoto::formats::forWriting $file} name]} {
        setStatus "Cannot save \"$file\": $name" 1
        return 0
    }
    if {$name eq ""} {
        set known [concat {*}[lmap each [::zubphoto::formats::names] {
            ::zubphoto::formats::extensions $each
        }]]
        setStatus "Cannot save \"$file\": no image format has the extension\
            \"[file extension $file]\"; use one of [join $known {, }]" 1
        return 0
    }
    # Other formats take no quality; WebP is written at its own default.
    set given [expr {$name eq "jpeg" ? $jpegQuality : ""}]
    if {[catch {::zubphoto::formats::writeFile $result $file $name $given} message]} {
        setStatus "Cannot save \"$file\": $message" 1
        return 0
    }
    set savedFile $file
    set unsaved 0
    set folder [file dirname [file normalize $file]]
    set quality [expr {$name eq "jpeg" ? ", quality $jpegQuality" : ""}]
    setStatus "Saved \"$file\" ([::zubphoto::formats::description $name]$quality)."
    return 1
}

# Asks for the JPEG quality, 1 to 100; returns it, or "" when cancelled.
proc ::viewer::askJpegQuality {} {
    variable jpegQuality
    variable qualityAnswer
    set dialog .jpegQuality
    destroy $dialog
    toplevel $dialog
    wm withdraw $dialog
    wm title $dialog "JPEG quality"
    wm transient $dialog .
    set frame [ttk::frame $dialog.frame -padding 10]
    set ::viewer::qualityValue $jpegQuality
    ttk::label $frame.label -text "Quality (1\u2013100, higher is larger and closer):"
    ttk::spinbox $frame.value -from 1 -to 100 -increment 5 -width 5 \
        -textvariable ::viewer::qualityValue
    ttk::button $frame.save -text Save -default active \
        -command {set ::viewer::qualityAnswer save}
    ttk::button $frame.cancel -text Cancel -command {set ::viewer::qualityAnswer cancel}
    grid $frame.label - - -sticky w
    grid $frame.value - - -sticky w -pady 6
    grid x $frame.save $frame.cancel -sticky e -padx {4 0}
    grid columnconfigure $frame 0 -weight 1
    pack $frame -fill both -expand 1
    bind $dialog <Return> [list $frame.save invoke]
    bind $dialog <KP_Enter> [list $frame.save invoke]
    bind $dialog <Escape> [list $frame.cancel invoke]
    wm protocol $dialog WM_DELETE_WINDOW [list $frame.cancel invoke]
    # Over the main window, holding the focus and the grab until it closes,
    # as Tk's own dialogs do.
    ::tk::PlaceWindow $dialog widget .
    ::tk::SetFocusGrab $dialog $frame.value
    set quality ""
    while 1 {
        set qualityAnswer {}
        vwait ::viewer::qualityAnswer
        if {$qualityAnswer eq "cancel"} {
            break
        }
        set value [string trim $::viewer::qualityValue]
        if {[string is integer -strict $value] && $value >= 1 && $value <= 100} {
            set quality [expr {$value}]
            break
        }
        bell
        $frame.value selection range 0 end
    }
    ::tk::RestoreFocusGrab $dialog $frame.value destroy
    return $quality
}

# --- Running the command

# The option words of the current settings, in the order of the controls.
proc ::viewer::optionWords {} {
    variable settings
    set words {}
    foreach name {scale scalex scaley rotate} {
        set value [string trim $settings($name)]
        if {$value ne "" && $value ne "none"} {
            lappend words -$name $value
        }
    }
    foreach name {gray bw} {
        if {$settings($name)} {
            lappend words -$name 1
        }
    }
    return $words
}

# The busy cursor over the whole window and what runs in the status line,
# drawn before the work starts; endBusy takes the cursor away.
proc ::viewer::beginBusy {message} {
    setStatus $message
    tk busy hold .
    update idletasks
}

proc ::viewer::endBusy {} {
    tk busy forget .
}

# The pixels a run of the option words reads and writes, roughly: the
# original's, and the result's after the largest enlargement asked for.
proc ::viewer::workOf {words} {
    variable original
    array set value {-scale 100 -scalex 100 -scaley 100}
    array set value $words
    set growth 1.0
    foreach {x y} [list $value(-scale) $value(-scale) $value(-scalex) $value(-scaley)] {
        if {[string is double -strict $x] && [string is double -strict $y]} {
            set growth [expr {max($growth, abs($x * $y) / 10000.0)}]
        }
    }
    expr {[image width $original] * [image height $original] * (1 + $growth)}
}

# Runs ZUB::imgcopy on the original with the current settings; returns 1 on
# success, 0 when the command failed (its message is in the status line).
# The result pane shows only what the command made: empty when a value
# error stopped it before it ran, what the photo holds when a step failed.
proc ::viewer::apply {} {
    variable original
    variable result
    variable loaded
    variable command
    variable resultInfo
    variable resultState
    variable appliedWords
    if {!$loaded} {
        setStatus "Open an image first." 1
        return 0
    }
    after cancel ::viewer::apply
    set words [optionWords]
    set appliedWords $words
    set command [list ZUB::imgcopy $original $result {*}$words]
    # Emptied first: the command checks every word before it copies, so a
    # result still empty after a failure means that it ran nothing.
    image create photo $result
    variable busyPixels
    set busy [expr {[workOf $words] >= $busyPixels}]
    if {$busy} {
        beginBusy "Running [join [concat ZUB::imgcopy $words]] on\
            [image width $original] \u00d7 [image height $original] pixels\u2026"
    }
    set start [clock microseconds]
    set failed [catch {ZUB::imgcopy $original $result {*}$words} message]
    set elapsed [format %.1f [expr {([clock microseconds] - $start) / 1000.0}]]
    if {$busy} {
        endBusy
    }
    set width [image width $result]
    set height [image height $result]
    variable unsaved
    set unsaved [expr {!$failed && [llength $words] > 0}]
    if {!$failed} {
        set resultState done
        set resultInfo "$width \u00d7 $height pixels in $elapsed ms"
        setStatus "Done."
    } elseif {$width == 0 && $height == 0} {
        set resultState notRun
        set resultInfo "Nothing was run."
        setStatus "$message \u2014 nothing was run" 1
    } elseif {[stepsMadeBefore $words $::errorCode $message $width $height]} {
        set resultState partial
        set resultInfo "Partly transformed: $width \u00d7 $height pixels,\
            failed after $elapsed ms"
        setStatus "[inOwnTerms $message] \u2014 the result shows the steps made before the failure" 1
    } else {
        set resultState failed
        set resultInfo "No step was made: $width \u00d7 $height pixels,\
            failed after $elapsed ms"
        setStatus "[inOwnTerms $message] \u2014 the result is the original, untransformed" 1
    }
    showResult
    return [expr {!$failed}]
}

# The panes after a new result: refitted when fitting, aligned when they
# scroll together.
proc ::viewer::showResult {} {
    variable fitting
    if {$fitting} {
        zoomToFit
    } else {
        showPane original
        showPane result
        showZoom
    }
    alignPanes
}

# The steps ZUB::imgcopy makes for the option words, in the order it makes
# them: scale (per axis or down), rotate, scale (up), tone.
proc ::viewer::plannedSteps {words} {
    array set value {-scale -1 -scalex -1 -scaley -1 -rotate -1 -gray 0 -bw 0}
    array set value $words
    foreach name {scale scalex scaley rotate} {
        set $name [expr {$value(-$name)}]
    }
    if {$scalex > 0 && $scaley == -1} {
        set scaley 100
        set perAxis 1
    } else {
        set perAxis [expr {$scaley > 0}]
        if {$perAxis && $scalex == -1} {
            set scalex 100
        }
    }
    set steps {}
    if {($perAxis && $scalex > 0 && !($scalex == 100 && $scaley == 100))
            || ($scale >= 1 && $scale <= 99)} {
        lappend steps scale
    }
    if {$rotate in {90 180 270}} {
        lappend steps rotate
    }
    if {$scale >= 101} {
        lappend steps scale
    }
    if {$value(-bw) || $value(-gray)} {
        lappend steps tone
    }
    return $steps
}

# Whether a step was made before the one that failed and left the result
# width x height: a new size says so; else the failed step, named by the
# error code or the message, is not the first one planned.
proc ::viewer::stepsMadeBefore {words code message width height} {
    variable original
    if {$width != [image width $original] || $height != [image height $original]} {
        return 1
    }
    set step [lindex $code 3]
    if {$step ni {scale rotate gray bw}} {
        regexp {^cannot (scale|rotate|convert)} $message -> step
    }
    if {$step in {gray bw convert}} {
        set step tone
    }
    expr {[lsearch -exact [plannedSteps $words] $step] > 0}
}

# A message of the command in the viewer's terms: the photos are the
# original and the result, whatever Tk calls them.
proc ::viewer::inOwnTerms {message} {
    variable original
    variable result
    string map [list "image \"$result\"" "the result" "image \"$original\"" "the original" \
        "\"$result\"" "the result" "\"$original\"" "the original" \
        $result result $original original] $message
}

proc ::viewer::main {arguments} {
    set program [file tail $::argv0]
    set usage "usage: $program ?IMAGE?"
    if {[lindex $arguments 0] in {--help -h}} {
        puts $usage
        puts "Shows IMAGE, or an image chosen with a file dialog, beside the result"
        puts "of ZUB::imgcopy with the options set in the window."
        exit 0
    }
    if {[llength $arguments] > 1 || [string match -* [lindex $arguments 0]]} {
        puts stderr $usage
        exit 2
    }
    usePackageBesideMe
    if {[catch {package require ZUBPhoto} message]} {
        puts stderr "$program: cannot load the package ZUBPhoto: $message"
        exit 1
    }
    build
    if {[llength $arguments] == 1} {
        # The window is drawn first, saying what it waits for.
        setStatus "Loading \"[lindex $arguments 0]\"\u2026"
        update
        openFile [lindex $arguments 0]
    } else {
        tkwait visibility .
        chooseFile
    }
}

if {[info exists ::argv0] && [file normalize $::argv0] eq [file normalize [info script]]} {
    ::viewer::main $::argv
} else {
    ::viewer::usePackageBesideMe
    package require ZUBPhoto
    ::viewer::build
}
