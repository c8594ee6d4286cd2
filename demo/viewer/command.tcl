# command.tcl --
#
#	Running ZUB::imgcopy on the original with the settings, and telling
#	what became of it: the result, its size and time, and a failure in
#	the viewer's words.

namespace eval ::viewer {
    # done, partial (a step failed; the photo holds the steps before it),
    # failed (the first step failed; the photo is the original's copy) or
    # notRun (a value error; nothing was run).
    variable resultState notRun
    # The option words of the result shown, and whether it is a result
    # (not a plain copy) that no file holds yet.
    variable appliedWords {}
    variable unsaved 0
    # The command as a person would type it, its result's size and time.
    variable command {}
    variable resultInfo {}

    # Work from which a transform shows the busy cursor and says what
    # runs: the pixels read and written, about 100 ms of it.
    variable busyPixels 8000000
}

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

# The command line that makes the result, with the photos named as a
# script would name them.
proc ::viewer::shownCommand {words} {
    join [concat {ZUB::imgcopy $original $result} [lmap word $words {list $word}]]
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
# success, 0 when the command failed (its message is in the status line)
# or waits for the worker to take the result shown or to read a file.
# The result pane shows only what the command made: empty when a value
# error stopped it before it ran, what the photo holds when a step failed.
proc ::viewer::applySettings {} {
    variable original
    variable result
    variable loaded
    variable command
    variable appliedWords
    variable settings
    variable appliedSettings
    after cancel ::viewer::applySettings
    if {!$loaded} {
        setStatus "Open an image first." 1
        return 0
    }
    if {[holdsResult]} {
        return 0
    }
    set words [optionWords]
    set appliedWords $words
    incr ::viewer::resultSerial
    array set appliedSettings [array get settings]
    set command [shownCommand $words]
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
    set failed [catch {ZUB::imgcopy $original $result {*}$words} message options]
    set elapsed [format %.1f [expr {([clock microseconds] - $start) / 1000.0}]]
    if {$busy} {
        endBusy
    }
    set errorCode [expr {$failed ? [dict get $options -errorcode] : ""}]
    tellOutcome $words $failed $message $errorCode $elapsed
    showResult
    return [expr {!$failed}]
}

proc ::viewer::tellOutcome {words failed message errorCode elapsed} {
    variable resultState
    variable resultInfo
    variable unsaved
    variable result
    set width [image width $result]
    set height [image height $result]
    set unsaved [expr {!$failed && [llength $words] > 0}]
    if {!$failed} {
        set resultState done
        set resultInfo "$width \u00d7 $height pixels in $elapsed ms"
        setStatus "Done."
    } elseif {$width == 0 && $height == 0} {
        set resultState notRun
        set resultInfo "Nothing was run."
        setStatus [sentence "$message \u2014 nothing was run"] 1
    } elseif {[stepsMadeBefore $words $errorCode $message $width $height]} {
        set resultState partial
        set resultInfo "Partly transformed: $width \u00d7 $height pixels,\
            failed after $elapsed ms"
        setStatus [sentence "[inOwnTerms $message] \u2014 the result shows the steps made before the failure"] 1
    } else {
        set resultState failed
        set resultInfo "No step was made: $width \u00d7 $height pixels,\
            failed after $elapsed ms"
        setStatus [sentence "[inOwnTerms $message] \u2014 the result is the original, untransformed"] 1
    }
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
# them, as the package states them: scale, rotate, and tone for gray or
# black and white.
proc ::viewer::plannedSteps {words} {
    lmap step [ZUB::steps ZUB::imgcopy {*}$words] {
        set name [lindex $step 0]
        expr {$name in {gray bw} ? "tone" : $name}
    }
}

# The step that failed, named by the error code or the message: scale,
# rotate or tone.
proc ::viewer::failedStep {code message} {
    set step [lindex $code 3]
    if {$step ni {scale rotate gray bw}} {
        regexp {^cannot (scale|rotate|convert)} $message -> step
    }
    expr {$step in {gray bw convert} ? "tone" : $step}
}

# Whether a step was made before the one that failed and left the result
# width x height: a new size says so; else the failed step is not the
# first one planned.
proc ::viewer::stepsMadeBefore {words code message width height} {
    variable original
    if {$width != [image width $original] || $height != [image height $original]} {
        return 1
    }
    expr {[lsearch -exact [plannedSteps $words] [failedStep $code $message]] > 0}
}

# The clockwise turn of the result shown against the original: the one
# asked for once its step was made, else none.
proc ::viewer::resultTurn {} {
    variable resultState
    variable appliedWords
    variable original
    variable result
    if {![dict exists $appliedWords -rotate] || $resultState in {notRun failed}} {
        return 0
    }
    set angle [dict get $appliedWords -rotate]
    if {$angle ni {90 180 270}} {
        return 0
    }
    if {$resultState eq "partial" && $angle != 180} {
        # Made when the result's shape is the original's turned.
        set turned [expr {wide([image width $result]) * [image height $original]
            != wide([image height $result]) * [image width $original]}]
        return [expr {$turned ? $angle : 0}]
    }
    return $angle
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
