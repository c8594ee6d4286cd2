#!/bin/sh
# viewer.tcl --
#
#	Tries ZUB::imgcopy on an image: the original and the result side by
#	side, a control for every option, the result's size and the time the
#	command took, and the command's error message in the status line.
#
#	wish viewer.tcl ?IMAGE?
#
#	Without IMAGE it asks for one with a file dialog. Sourced by another
#	script, it builds its window but opens nothing: that script drives it
#	through ::viewer::openFile, the widgets in ::viewer::control and
#	::viewer::apply. \
exec wish "$0" ${1+"$@"}

package require Tk 8.6

namespace eval ::viewer {
    variable here [file dirname [file normalize [info script]]]

    # The value word of each option; an empty word leaves the option out.
    variable settings
    array set settings {scale {} scalex {} scaley {} rotate {} gray 0 bw 0}

    # Widget paths by name: the option controls, apply and open.
    variable control

    variable original viewerOriginal
    variable result viewerResult
    variable loaded 0
    variable command {}
    variable resultInfo {}
    variable status {}

    # Formats that Tk reads without extensions.
    variable fileTypes {
        {{Images} {.png .gif .ppm .pgm .pnm}}
        {{All files} *}
    }
}

# The helpers shared by the programs lie in share/zubphoto, in the checkout
# as in an install.
proc ::viewer::usePackageBesideMe {} {
    variable here
    source [file join [file dirname $here] share zubphoto programs.tcl]
    ::zubphoto::programs::usePackageBesideMe
}

proc ::viewer::build {} {
    variable control
    variable original
    variable result
    variable fileTypes

    wm title . "ZUBPhoto viewer"
    image create photo $original
    image create photo $result

    set bar [ttk::frame .controls -padding 4]
    set control(open) [ttk::button $bar.open -text "Open\u2026" -command ::viewer::chooseFile]
    grid $control(open) -row 0 -column 0 -padx {0 12}
    set column 1
    foreach {name label} {scale "Scale %" scalex "Scale x %" scaley "Scale y %"} {
        set control($name) [ttk::spinbox $bar.$name -width 5 -from 0 -to 1000 \
            -increment 10 -textvariable ::viewer::settings($name) -command ::viewer::apply]
        grid [ttk::label $bar.${name}Label -text $label] -row 0 -column $column -padx {6 2}
        grid $control($name) -row 0 -column [incr column]
        incr column
    }
    set control(rotate) [ttk::combobox $bar.rotate -width 4 \
        -values {{} 90 180 270} -textvariable ::viewer::settings(rotate)]
    bind $control(rotate) <<ComboboxSelected>> ::viewer::apply
    grid [ttk::label $bar.rotateLabel -text "Rotate"] -row 0 -column $column -padx {6 2}
    grid $control(rotate) -row 0 -column [incr column]
    foreach {name label} {gray "Gray" bw "Black and white"} {
        set control($name) [ttk::checkbutton $bar.$name -text $label \
            -variable ::viewer::settings($name) -command ::viewer::apply]
        grid $control($name) -row 0 -column [incr column] -padx {8 0}
    }
    set control(apply) [ttk::button $bar.apply -text "Apply" -command ::viewer::apply]
    grid $control(apply) -row 0 -column [incr column] -padx {12 0}
    foreach name {scale scalex scaley rotate} {
        bind $control($name) <Return> ::viewer::apply
    }

    set panes [ttk::frame .images -padding 4]
    grid [imagePane $panes.original $original "Original"] \
        [imagePane $panes.result $result "Result"] -sticky nsew -padx 2
    grid columnconfigure $panes all -weight 1
    grid rowconfigure $panes 0 -weight 1
    fitPane $panes.original $original "Original"
    fitPane $panes.result $result "Result"

    ttk::label .command -textvariable ::viewer::command -padding {6 0} -font TkFixedFont
    ttk::label .resultInfo -textvariable ::viewer::resultInfo -padding {6 0}
    ttk::label .status -textvariable ::viewer::status -padding {6 2} -relief sunken
    grid $bar -sticky w
    grid $panes -sticky nsew
    grid .command -sticky w
    grid .resultInfo -sticky w
    grid .status -sticky ew
    grid columnconfigure . 0 -weight 1
    grid rowconfigure . 1 -weight 1
    bind . <Control-o> ::viewer::chooseFile
    setStatus "Open an image to begin."
}

# A titled frame with a scrolled canvas that shows the photo.
proc ::viewer::imagePane {path photo title} {
    ttk::labelframe $path -text $title -padding 2
    canvas $path.canvas -highlightthickness 0 \
        -xscrollcommand [list $path.x set] -yscrollcommand [list $path.y set]
    $path.canvas create image 0 0 -anchor nw -image $photo
    ttk::scrollbar $path.x -orient horizontal -command [list $path.canvas xview]
    ttk::scrollbar $path.y -orient vertical -command [list $path.canvas yview]
    grid $path.canvas $path.y -sticky nsew
    grid $path.x -sticky ew
    grid columnconfigure $path 0 -weight 1
    grid rowconfigure $path 0 -weight 1
    return $path
}

# Fits a pane to its photo, up to a size that keeps the window on screen.
proc ::viewer::fitPane {path photo title} {
    set width [image width $photo]
    set height [image height $photo]
    $path configure -text "$title \u2014 $width \u00d7 $height"
    $path.canvas configure -scrollregion [list 0 0 $width $height] \
        -width [expr {min(max($width, 160), 480)}] \
        -height [expr {min(max($height, 120), 480)}]
}

proc ::viewer::setStatus {message {isError 0}} {
    variable status
    set status $message
    .status configure -foreground [expr {$isError ? "#b00000" : ""}]
}

proc ::viewer::chooseFile {} {
    variable fileTypes
    set file [tk_getOpenFile -parent . -title "Open an image" -filetypes $fileTypes]
    if {$file ne ""} {
        openFile $file
    }
}

# Reads the image into a photo of its own first, so that a file Tk cannot
# read leaves the current original in place.
proc ::viewer::openFile {file} {
    variable original
    variable loaded
    if {[catch {image create photo -file $file} photo]} {
        setStatus "Cannot open \"$file\": $photo" 1
        return 0
    }
    image create photo $original
    $original copy $photo
    image delete $photo
    set loaded 1
    wm title . "ZUBPhoto viewer \u2014 [file tail $file]"
    fitPane .images.original $original "Original"
    apply
    return 1
}

# The option words of the current settings, in the order of the controls.
proc ::viewer::optionWords {} {
    variable settings
    set words {}
    foreach name {scale scalex scaley rotate} {
        set value [string trim $settings($name)]
        if {$value ne ""} {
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

# Runs ZUB::imgcopy on the original with the current settings; returns 1 on
# success, 0 when the command failed (its message is in the status line).
proc ::viewer::apply {} {
    variable original
    variable result
    variable loaded
    variable command
    variable resultInfo
    if {!$loaded} {
        setStatus "Open an image first." 1
        return 0
    }
    set words [optionWords]
    set command [list ZUB::imgcopy $original $result {*}$words]
    set start [clock microseconds]
    set failed [catch {ZUB::imgcopy $original $result {*}$words} message]
    set elapsed [expr {([clock microseconds] - $start) / 1000.0}]
    fitPane .images.result $result "Result"
    if {$failed} {
        set resultInfo "failed after [format %.1f $elapsed] ms"
        setStatus $message 1
        return 0
    }
    set resultInfo [format "%d \u00d7 %d pixels in %.1f ms" \
        [image width $result] [image height $result] $elapsed]
    setStatus "Done."
    return 1
}

proc ::viewer::main {arguments} {
    if {[llength $arguments] > 1} {
        puts stderr "usage: viewer.tcl ?IMAGE?"
        exit 2
    }
    usePackageBesideMe
    if {[catch {package require ZUBPhoto} message]} {
        puts stderr "viewer.tcl: cannot load the package ZUBPhoto: $message"
        exit 1
    }
    build
    if {[llength $arguments] == 1} {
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
