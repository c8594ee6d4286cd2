# worker.tcl --
#
#	Loading and saving without freezing the window: a process of the
#	viewer's own (workerProcess.tcl) reads image files and writes them,
#	through the programs' own reader checks and writer
#	(::zubphoto::formats::writeFile, as the tool writes its files), while
#	the window goes on. Photos pass between the two in bands (bands.tcl),
#	each put or encoded between the window's events in a few milliseconds.
#	The process starts with the first file and serves every one after it;
#	one file is read or written at a time.

namespace eval ::viewer {
    variable workerChannel {}
    # The frame being read: its header, once it has come, and its payload
    # so far.
    variable frameHeader {}
    variable framePayload {}
    # The work running: a dict of its kind (load or save), its file, the
    # photo it fills or sends, and for a save the next row to send; the
    # outcome once the process has answered.
    variable job {}
    variable jobOutcome {}
    variable quitWhenDone 0
    # Which original the worker holds too, as the version of the file
    # opened: "" for none.
    variable workerOriginal {}
    # Whether a new result waits for the one shown to be sent.
    variable resultWaits 0
}

# What the worker does now: load, save, or "" for nothing.
proc ::viewer::busyWith {} {
    variable job
    expr {$job eq "" ? "" : [dict get $job kind]}
}

proc ::viewer::working {} {
    expr {[busyWith] ne ""}
}

# The worker process, started when first needed, on this display, with
# the interpreter that runs the viewer.
proc ::viewer::workerChannel {} {
    variable workerChannel
    variable frameHeader
    if {$workerChannel ne ""} {
        return $workerChannel
    }
    set script [file join [partsFolder] workerProcess.tcl]
    set workerChannel [open |[list [info nameofexecutable] $script [sharedFolder] 2>@stderr] r+]
    fconfigure $workerChannel -translation binary -blocking 0 -buffering full -buffersize 1048576
    set frameHeader {}
    fileevent $workerChannel readable ::viewer::workerReadable
    return $workerChannel
}

# Sends the frame's bytes; Tcl keeps what the pipe does not take yet and
# writes it as the window's events allow.
proc ::viewer::sendToWorker {frame} {
    set channel [workerChannel]
    puts -nonewline $channel $frame
    flush $channel
}

# Runs the job, which the request starts, while the window goes on;
# returns the outcome the worker answered: "done ?...?" or "failed WHY".
proc ::viewer::runJob {work request} {
    variable job
    variable jobOutcome
    set job $work
    set jobOutcome {}
    try {
        sendToWorker [::viewer::bands::messageFrame $request]
        if {[dict get $job kind] eq "save"} {
            after idle ::viewer::sendNextBand
        }
        vwait ::viewer::jobOutcome
    } on error {message} {
        set jobOutcome [list failed "the viewer's worker process did not start: $message"]
    } finally {
        set job {}
        releaseResult
    }
    return $jobOutcome
}

# Reads the file in the worker; returns the photo read, upright, why it
# may not be, and whether every pixel is opaque; fails with the reason it
# cannot be read.
proc ::viewer::loadInBackground {file} {
    set photo [image create photo]
    set outcome [runJob [dict create kind load file $file photo $photo] [list load $file]]
    if {[lindex $outcome 0] ne "done"} {
        image delete $photo
        error [lindex $outcome 1]
    }
    list $photo {*}[lrange $outcome 1 2]
}

# Writes the result that the option words make of the original into
# file, in the worker, which makes it anew from the original it holds:
# the same pixels, without sending them. Returns "" once it is written, or
# why it was not.
proc ::viewer::saveResultInBackground {words file format quality} {
    set work [dict create kind save file $file format $format sent 1]
    lassign [runJob $work [list saveResult $file $format $quality $words]] outcome reason
    expr {$outcome eq "done" ? "" : $reason}
}

# Whether the worker holds the original shown.
proc ::viewer::workerHoldsOriginal {} {
    variable workerOriginal
    variable openSerial
    expr {$workerOriginal eq $openSerial}
}

# Writes the photo into file in the format (at the quality, when given)
# in the worker; returns "" once it is written, or why it was not. The
# photo is sent as it is, its kind (gray or colour) with it, which a copy
# would not keep: it must not change until it is sent (see holdsResult).
# Opaque tells that it is known to be opaque, which spares looking.
proc ::viewer::saveInBackground {photo file format quality {opaque 0}} {
    set work [dict create kind save file $file format $format quality $quality \
        photo $photo row 0 gray [::viewer::bands::isGray $photo] opaque $opaque]
    lassign [runJob $work [list photo [image width $photo] [image height $photo]]] \
        outcome reason
    expr {$outcome eq "done" ? "" : $reason}
}

# Sends the next band of the photo to save, or the request to write it
# after the last, and leaves the window's events and redrawing to run
# before the band after it.
proc ::viewer::sendNextBand {} {
    variable job
    if {[busyWith] ne "save" || [dict exists $job sent]} {
        return
    }
    set photo [dict get $job photo]
    set row [dict get $job row]
    set last [expr {$row >= [image height $photo] || [image width $photo] == 0}]
    set end [::viewer::bands::bandEnd $photo $row]
    if {[catch {
        if {$last} {
            sendToWorker [::viewer::bands::messageFrame [list save [dict get $job file] \
                [dict get $job format] [dict get $job quality]]]
        } else {
            set opaque [expr {[dict get $job opaque]
                || [::viewer::bands::rowsOpaque $photo $row $end]}]
            set format [::viewer::bands::bandFormat [dict get $job gray] $opaque]
            sendToWorker [::viewer::bands::bandFrame $photo $row $end $format]
        }
    } message]} {
        jobAnswered [list failed "the viewer's worker process ended: $message"]
        return
    }
    if {$last} {
        dict set job sent 1
        releaseResult
        return
    }
    dict set job row $end
    after idle {after 0 ::viewer::sendNextBand}
}

# Whether the result photo is still being sent, or a file being read; a
# new result then waits until the work is done, and is made at once after.
proc ::viewer::holdsResult {} {
    variable job
    variable resultWaits
    if {$job eq "" || [dict exists $job sent]} {
        return 0
    }
    set resultWaits 1
    return 1
}

proc ::viewer::releaseResult {} {
    variable resultWaits
    if {$resultWaits} {
        set resultWaits 0
        after idle ::viewer::applySettings
    }
}

# The worker's frames: a loaded photo's size and bands, and one message a
# job: "done ?NOTE?" or "failed WHY". Its end fails the job that runs.
proc ::viewer::workerReadable {} {
    variable workerChannel
    variable frameHeader
    variable framePayload
    while 1 {
        if {$frameHeader eq ""} {
            if {[catch {gets $workerChannel frameHeader} length] || $length < 0} {
                workerEnded
                return
            }
            set framePayload {}
        }
        set need [expr {[lindex $frameHeader 1] - [string length $framePayload]}]
        if {$need > 0} {
            if {[catch {read $workerChannel $need} bytes]} {
                set bytes {}
            }
            append framePayload $bytes
            if {[string length $bytes] < $need} {
                workerEnded
                return
            }
        }
        set header $frameHeader
        set frameHeader {}
        frameArrived $header $framePayload
    }
}

# Nothing more to read now; at the end of the process, the job that runs
# fails.
proc ::viewer::workerEnded {} {
    variable workerChannel
    variable workerOriginal
    if {![eof $workerChannel]} {
        return
    }
    catch {close $workerChannel}
    set workerChannel {}
    set workerOriginal {}
    jobAnswered [list failed "the viewer's worker process ended unexpectedly"]
}

proc ::viewer::frameArrived {header payload} {
    variable job
    if {[busyWith] eq ""} {
        return
    }
    if {[lindex $header 0] eq "band"} {
        ::viewer::bands::putBand [dict get $job photo] $header $payload
        return
    }
    set words [encoding convertfrom utf-8 $payload]
    if {[lindex $words 0] eq "size"} {
        [dict get $job photo] configure -width [lindex $words 1] -height [lindex $words 2]
    } else {
        jobAnswered $words
    }
}

proc ::viewer::jobAnswered {outcome} {
    variable job
    variable jobOutcome
    if {$job ne ""} {
        set jobOutcome $outcome
    }
}

# Quitting while a file is read or written waits for its end, and then
# asks as quitting does.
proc ::viewer::quitAfterWork {} {
    variable quitWhenDone
    if {!$quitWhenDone} {
        set quitWhenDone 1
        setStatus "[statusOfWork] The viewer quits once it is done."
        trace add variable ::viewer::job write ::viewer::quitIfDone
    }
}

proc ::viewer::quitIfDone {args} {
    variable quitWhenDone
    if {![working]} {
        trace remove variable ::viewer::job write ::viewer::quitIfDone
        set quitWhenDone 0
        after idle ::viewer::quit
    }
}

# What the status line says while the worker reads or writes a file.
proc ::viewer::statusOfWork {} {
    variable job
    set name [nameOf [dict get $job file]]
    if {[dict get $job kind] eq "load"} {
        return "Loading \"$name\"\u2026"
    }
    return "Saving \"$name\" ([::zubphoto::formats::description [dict get $job format]])\u2026"
}

# Ends the worker process, which ends once it has read what it was sent;
# the next file starts another.
proc ::viewer::stopWorker {} {
    variable workerChannel
    variable workerOriginal
    set workerOriginal {}
    if {$workerChannel ne ""} {
        fconfigure $workerChannel -blocking 1
        catch {close $workerChannel}
        set workerChannel {}
    }
}
