# controls.tcl --
#
#	The option controls: the scale spinboxes, which count every press of
#	their arrows and keys and run only the last value, the fields'
#	editing keys, Reset, and the dialog that asks for a quality.

namespace eval ::viewer {
    # The value word of each option; "none" (or an empty word) leaves the
    # option out.
    variable settings
    array set settings {scale none scalex none scaley none rotate none gray 0 bw 0}
    # The settings of the result shown, which Escape in a field puts back.
    variable appliedSettings
    array set appliedSettings [array get settings]

    # Spinbox steps: coarse, and fine with Shift or Control held, as the
    # modifier state of the last key or button pressed in a spinbox says.
    variable coarseStep 5
    variable fineStep 1
    variable spinState 0
    variable spinLimits {1 1000}
}

# A spinbox for a scale option. The arrow keys and plain clicks reach
# <<Increment>> and <<Decrement>> through the class bindings; Shift- and
# Control-clicks select text there, so they are caught first.
proc ::viewer::makeSpinbox {path name} {
    variable control
    set control($name) [ttk::spinbox $path -width 5 -textvariable ::viewer::settings($name)]
    bind $path <KeyPress> {set ::viewer::spinState %s}
    bind $path <ButtonPress> {set ::viewer::spinState %s}
    bind $path <<Increment>> "[list ::viewer::spin $name 1]; break"
    bind $path <<Decrement>> "[list ::viewer::spin $name -1]; break"
    foreach modifier {Shift Control} {
        bind $path <$modifier-ButtonPress-1> \
            "if {\[[list ::viewer::spinClick $name] %x %y %s\]} break"
    }
    bind $path <Return> ::viewer::applySettings
    bind $path <KP_Enter> ::viewer::applySettings
    # Escape in a field takes back what was typed; it never quits there.
    bind $path <Escape> "[list ::viewer::cancelEdit $name]; break"
    return $path
}

# A spinbox arrow or arrow key: the next multiple of the step up or down,
# by 5, or by 1 with Shift or Control held. From "none" it starts at 100,
# the size that is no change. Every press moves the value at once; the
# command runs when Tk is next idle, with the value of the last press.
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
    settingChanged $name
}

# A control changed: the command runs once Tk is idle, so that changes
# made meanwhile (key repeats, presses queued while it ran) run once.
proc ::viewer::settingChanged {name} {
    after cancel ::viewer::applySettings
    after idle ::viewer::applySettings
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

# Escape in a field: its value goes back to the one the result shown was
# made with, selected for typing anew.
proc ::viewer::cancelEdit {name} {
    variable settings
    variable appliedSettings
    variable control
    set settings($name) $appliedSettings($name)
    $control($name) selection range 0 end
    $control($name) icursor end
}

# The field of a scale option, focused with its value selected for typing.
proc ::viewer::editField {name} {
    variable control
    focus $control($name)
    $control($name) selection range 0 end
    $control($name) icursor end
}

proc ::viewer::reset {} {
    variable settings
    variable control
    array set settings {scale none scalex none scaley none rotate none gray 0 bw 0}
    foreach name {scale scalex scaley rotate} {
        $control($name) selection clear
    }
    applySettings
}

# Asks how to write a JPEG or a WebP: the quality, 1 to 100, and for WebP
# whether it is lossless instead. Returns the quality, "lossless", or ""
# when cancelled.
proc ::viewer::askQuality {format current} {
    variable qualityAnswer
    set dialog .quality
    destroy $dialog
    toplevel $dialog
    wm withdraw $dialog
    wm title $dialog "[::zubphoto::formats::description $format] quality"
    wm transient $dialog .
    set frame [qualityFrame $dialog $format $current]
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
        set quality [qualityAnswered]
        if {$quality ne ""} {
            break
        }
        bell
        $frame.value selection range 0 end
    }
    ::tk::RestoreFocusGrab $dialog $frame.value destroy
    return $quality
}

proc ::viewer::qualityFrame {dialog format current} {
    set frame [ttk::frame $dialog.frame -padding 10]
    set ::viewer::qualityKind [expr {$current eq "lossless" ? "lossless" : "lossy"}]
    set ::viewer::qualityValue [expr {$current eq "lossless" ? 90 : $current}]
    ttk::label $frame.label -text "Quality (1\u2013100, higher is larger and closer):"
    ttk::spinbox $frame.value -from 1 -to 100 -increment 5 -width 5 \
        -textvariable ::viewer::qualityValue
    ttk::button $frame.save -text Save -default active \
        -command {set ::viewer::qualityAnswer save}
    ttk::button $frame.cancel -text Cancel -command {set ::viewer::qualityAnswer cancel}
    if {$format eq "webp"} {
        ttk::radiobutton $frame.lossy -text "Lossy, smaller" -value lossy \
            -variable ::viewer::qualityKind
        ttk::radiobutton $frame.lossless -text "Lossless, every pixel kept" -value lossless \
            -variable ::viewer::qualityKind
        grid $frame.lossy - - -sticky w
        grid $frame.lossless - - -sticky w
    }
    grid $frame.label - - -sticky w
    grid $frame.value - - -sticky w -pady 6
    grid x $frame.save $frame.cancel -sticky e -padx {4 0}
    grid columnconfigure $frame 0 -weight 1
    pack $frame -fill both -expand 1
    return $frame
}

# The quality the dialog holds: "lossless", a whole number from 1 to 100,
# or "" for a value that is neither.
proc ::viewer::qualityAnswered {} {
    if {$::viewer::qualityKind eq "lossless"} {
        return lossless
    }
    set value [string trim $::viewer::qualityValue]
    if {[string is integer -strict $value] && $value >= 1 && $value <= 100} {
        return [expr {$value}]
    }
    return ""
}
