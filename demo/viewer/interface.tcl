# interface.tcl --
#
#	The viewer's window: its tool bars, which wrap on a narrow window,
#	its menus, which hold every control, its shortcuts, the status line,
#	the busy cursor and the questions it asks.

namespace eval ::viewer {
    # Widget paths by name: the option controls, the buttons, the zoom
    # controls.
    variable control
    variable status {}
    # The groups of controls of the tool bars, in order; each bar lays
    # them out in as many rows as its width needs.
    variable barGroups
}

proc ::viewer::build {} {
    wm title . "ZUBPhoto viewer"
    makePhotos
    buildMenus
    buildToolbar
    buildPanes
    buildZoomBar
    buildMessages
    grid .controls -sticky ew
    grid .images -sticky nsew
    grid .zoom -sticky ew
    grid .command -sticky ew
    grid .resultInfo -sticky ew
    grid .statusBar -sticky ew
    grid columnconfigure . 0 -weight 1
    grid rowconfigure . 1 -weight 1
    bindKeys
    showZoom
    showPane original
    showPane result
    setStatus "Open an image to begin."
    fitScreen
    wm protocol . WM_DELETE_WINDOW ::viewer::quit
    bind . <Configure> {if {"%W" eq "."} {::viewer::windowResized %w}}
}

# The window keeps the size it opens with, whatever the images and
# messages ask for later: as large as it asks, within the screen. It may
# be made as small as 800 x 500, where the bars wrap.
proc ::viewer::fitScreen {} {
    set screenWidth [expr {[winfo screenwidth .] - 40}]
    windowResized $screenWidth
    update idletasks
    set width [expr {min([winfo reqwidth .], $screenWidth)}]
    windowResized $width
    update idletasks
    set height [expr {min([winfo reqheight .], [winfo screenheight .] - 80)}]
    wm geometry . ${width}x$height
    wm minsize . 480 360
}

proc ::viewer::windowResized {width} {
    flowBar .controls $width
    flowBar .zoom $width
    foreach label {.command .resultInfo .statusBar.text} {
        $label configure -wraplength [expr {max(100, $width - 16)}]
    }
}

# Lays out a bar's groups from left to right, starting a new row where
# the next one would pass the width.
proc ::viewer::flowBar {bar width} {
    variable barGroups
    set rows [list [list]]
    set used 0
    # The bar's own padding on both sides.
    set room [expr {$width - 8}]
    foreach group $barGroups($bar) {
        set need [expr {[winfo reqwidth $group] + 8}]
        if {[llength [lindex $rows end]] && $used + $need > $room} {
            lappend rows {}
            set used 0
        }
        lset rows end [concat [lindex $rows end] [list $group]]
        incr used $need
    }
    foreach row $rows number [lsearch -all $rows *] {
        set frame $bar.row$number
        if {![winfo exists $frame]} {
            ttk::frame $frame
        }
        pack $frame -side top -anchor w -fill x
        foreach group $row {
            pack $group -in $frame -side left -padx {0 8} -pady 1
            raise $group
        }
    }
    foreach frame [winfo children $bar] {
        if {[string match $bar.row* $frame] && ![llength [pack slaves $frame]]} {
            pack forget $frame
        }
    }
}

proc ::viewer::buildToolbar {} {
    variable control
    variable barGroups
    set bar [ttk::frame .controls -padding 4]
    set files [ttk::frame $bar.files]
    set control(open) [ttk::button $files.open -text "Open\u2026" -command ::viewer::chooseFile]
    set control(saveAs) [ttk::button $files.saveAs -text "Save as\u2026" -command ::viewer::saveAs]
    grid $control(open) $control(saveAs) -padx {0 4}
    set scales [ttk::frame $bar.scales]
    set column 0
    foreach {name label} {scale "Scale %" scalex "Scale x %" scaley "Scale y %"} {
        grid [ttk::label $scales.${name}Label -text $label] -row 0 -column $column -padx {6 2}
        grid [makeSpinbox $scales.$name $name] -row 0 -column [incr column]
        incr column
    }
    set turn [ttk::frame $bar.turn]
    set control(rotate) [ttk::combobox $turn.rotate -width 5 -state readonly \
        -values {none 90 180 270} -textvariable ::viewer::settings(rotate)]
    bind $control(rotate) <<ComboboxSelected>> {::viewer::settingChanged rotate}
    # The wheel passing over the box is meant for the panes, not the angle.
    foreach event {<MouseWheel> <Shift-MouseWheel> <ButtonPress-4> <ButtonPress-5>} {
        bind $control(rotate) $event break
    }
    grid [ttk::label $turn.label -text "Rotate clockwise"] $control(rotate) -padx {0 4}
    set tone [ttk::frame $bar.tone]
    foreach {name label} {gray "Gray" bw "Black and white"} {
        set control($name) [ttk::checkbutton $tone.$name -text $label \
            -variable ::viewer::settings($name) -command ::viewer::applySettings]
        grid $control($name) -row 0 -column [llength [grid slaves $tone]] -padx {0 8}
    }
    set run [ttk::frame $bar.run]
    set control(apply) [ttk::button $run.apply -text "Apply" -command ::viewer::applySettings]
    set control(reset) [ttk::button $run.reset -text "Reset" -command ::viewer::reset]
    grid $control(apply) $control(reset) -padx {0 4}
    set barGroups($bar) [list $files $scales $turn $tone $run]
}

proc ::viewer::buildMessages {} {
    ttk::label .command -textvariable ::viewer::command -padding {6 0} -font TkFixedFont
    ttk::label .resultInfo -textvariable ::viewer::resultInfo -padding {6 0}
    # Two lines are kept for the status whatever it says, so that a long
    # message does not take room from the panes.
    set lines [expr {2 * [font metrics TkDefaultFont -linespace] + 6}]
    ttk::frame .statusBar -relief sunken -borderwidth 1 -height $lines
    grid propagate .statusBar 0
    ttk::label .statusBar.text -textvariable ::viewer::status -padding {6 2} -anchor nw
    grid .statusBar.text -sticky nsew
    grid columnconfigure .statusBar 0 -weight 1
    grid rowconfigure .statusBar 0 -weight 1
}

proc ::viewer::buildMenus {} {
    menu .menubar -tearoff 0
    . configure -menu .menubar
    buildFileMenu [menu .menubar.file -tearoff 0]
    .menubar add cascade -label File -underline 0 -menu .menubar.file
    buildTransformMenu [menu .menubar.transform -tearoff 0]
    .menubar add cascade -label Transform -underline 0 -menu .menubar.transform
    buildViewMenu [menu .menubar.view -tearoff 0]
    .menubar add cascade -label View -underline 0 -menu .menubar.view
    menu .menubar.help -tearoff 0
    .menubar add cascade -label Help -underline 0 -menu .menubar.help
    .menubar.help add command -label "Keyboard shortcuts" -underline 0 -accelerator F1 \
        -command ::viewer::showShortcuts
}

proc ::viewer::buildFileMenu {menu} {
    $menu add command -label "Open\u2026" -underline 0 -accelerator Ctrl+O \
        -command ::viewer::chooseFile
    $menu add command -label Reload -underline 0 -accelerator Ctrl+R -command ::viewer::reload
    $menu add command -label Save -underline 0 -accelerator Ctrl+S -command ::viewer::save
    $menu add command -label "Save as\u2026" -underline 5 -accelerator Ctrl+Shift+S \
        -command ::viewer::saveAs
    $menu add separator
    $menu add command -label Quit -underline 0 -accelerator Ctrl+Q -command ::viewer::quit
}

proc ::viewer::buildTransformMenu {menu} {
    foreach {name label underline} {scale "Scale %" 0 scalex "Scale x %" 6 scaley "Scale y %" 6} {
        $menu add command -label "$label\u2026" -underline $underline \
            -command [list ::viewer::editField $name]
    }
    $menu add separator
    foreach {angle label} {none "No rotation" 90 "Rotate 90\u00b0 clockwise"
            180 "Rotate 180\u00b0" 270 "Rotate 270\u00b0 clockwise"} {
        $menu add radiobutton -label $label -variable ::viewer::settings(rotate) \
            -value $angle -command {::viewer::settingChanged rotate}
    }
    $menu add separator
    $menu add checkbutton -label Gray -underline 0 \
        -variable ::viewer::settings(gray) -command ::viewer::applySettings
    $menu add checkbutton -label "Black and white" -underline 0 \
        -variable ::viewer::settings(bw) -command ::viewer::applySettings
    $menu add separator
    $menu add command -label Apply -underline 0 -accelerator Return \
        -command ::viewer::applySettings
    $menu add command -label Reset -underline 2 -command ::viewer::reset
}

proc ::viewer::buildViewMenu {menu} {
    $menu add command -label "Zoom in" -underline 5 \
        -accelerator Ctrl++ -command {::viewer::zoomStep 1}
    $menu add command -label "Zoom out" -underline 5 \
        -accelerator Ctrl+\u2212 -command {::viewer::zoomStep -1}
    $menu add command -label "Actual size" -underline 0 \
        -accelerator Ctrl+0 -command {::viewer::setZoom 1 1}
    $menu add command -label "Fit to window" -underline 0 \
        -accelerator Ctrl+9 -command ::viewer::zoomToFit
    $menu add separator
    $menu add checkbutton -label "Scroll together" -underline 0 \
        -variable ::viewer::scrollTogether -command ::viewer::alignPanes
}

# The shortcuts, as key and what it does.
namespace eval ::viewer {
    variable shortcuts {
        Ctrl+O              "Open an image"
        Ctrl+R              "Open the image again from its file"
        Ctrl+S              "Save the result"
        Ctrl+Shift+S        "Save the result under another name"
        Return              "Apply a value typed in a field"
        Escape              "In a field: put back its value; elsewhere: quit"
        "Up, Down"          "Step a scale by 5 (with Shift or Ctrl by 1)"
        "Ctrl+plus, Ctrl+minus" "Zoom in, out (also Ctrl with the wheel)"
        Ctrl+0              "Actual size (100 %)"
        Ctrl+9              "Fit to window"
        "Wheel, Shift+wheel" "Scroll down, sideways"
        "Tab, Shift+Tab"    "Move between the controls"
        "Alt+letter, F10"   "Open a menu"
        F1                  "This list"
        Ctrl+Q              "Quit (asking first when the result is not saved)"
    }
}

# The shortcuts in two aligned columns, in a window of their own.
proc ::viewer::showShortcuts {} {
    variable shortcuts
    set dialog .shortcuts
    destroy $dialog
    toplevel $dialog
    wm title $dialog "Keyboard shortcuts"
    wm transient $dialog .
    set frame [ttk::frame $dialog.frame -padding 12]
    set row 0
    foreach {key meaning} $shortcuts {
        grid [ttk::label $frame.key$row -text $key -font TkFixedFont] \
            [ttk::label $frame.meaning$row -text $meaning] -sticky w -padx {0 16}
        incr row
    }
    ttk::button $frame.close -text Close -command [list destroy $dialog]
    grid $frame.close - -pady {10 0}
    pack $frame -fill both -expand 1
    bind $dialog <Escape> [list destroy $dialog]
    bind $dialog <Return> [list destroy $dialog]
    ::tk::PlaceWindow $dialog widget .
    focus $frame.close
}

# The shortcuts work wherever the focus is in the main window: the entries'
# own bindings ignore Control keys. Key-9 is spelled out: Tk 9 would read
# <Control-9> as the ninth mouse button.
proc ::viewer::bindKeys {} {
    foreach {sequences script} {
        {<Control-o>}                              ::viewer::chooseFile
        {<Control-r>}                              ::viewer::reload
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

proc ::viewer::setStatus {message {isError 0}} {
    variable status
    set status $message
    .statusBar.text configure -foreground [expr {$isError ? "#b00000" : ""}]
}

# A message of a command or of Tk as a sentence of the viewer's: a capital
# first, × between the sides of a size, a full stop last.
proc ::viewer::sentence {message} {
    set message [regsub -all {([0-9]) x ([0-9])} $message "\\1 \u00d7 \\2"]
    set message [string toupper [string index $message 0]][string range $message 1 end]
    if {![regexp {[.!?\u2026]$} $message]} {
        append message .
    }
    return $message
}

# The busy cursor over the window and what runs in the status line, drawn
# before the work starts; endBusy takes the cursor away. Unlike tk busy,
# it leaves the keys pressed meanwhile to the controls, which count each.
proc ::viewer::beginBusy {message} {
    setStatus $message
    . configure -cursor watch
    foreach pane {original result} {
        [canvasOf $pane] configure -cursor watch
    }
    update idletasks
}

proc ::viewer::endBusy {} {
    . configure -cursor {}
    foreach pane {original result} {
        [canvasOf $pane] configure -cursor {}
    }
}

# Whether the result shown may be dropped: yes when it is saved or is no
# result, else as the person answers, asked what happens to it.
proc ::viewer::mayDropResult {action} {
    variable unsaved
    if {!$unsaved} {
        return 1
    }
    expr {[tk_messageBox -parent . -icon warning -type okcancel -default cancel \
        -title $action -message "The result is not saved." \
        -detail "$action anyway and lose it?"] eq "ok"}
}

# Quits, asking first when the result shown is one not yet saved; while a
# save runs, once it has ended.
proc ::viewer::quit {} {
    if {[working]} {
        quitAfterWork
        return 0
    }
    if {![mayDropResult Quit]} {
        return 0
    }
    destroy .
    return 1
}
