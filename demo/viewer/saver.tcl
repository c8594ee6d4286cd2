# saver.tcl --
#
#	Saving without freezing the window: the result's pixels go, band by
#	band between the window's events (a few milliseconds each), to a process of the viewer's own
#	(saving.tcl), which writes the file through the programs' writer
#	(::zubphoto::formats::writeFile), as the tool writes its files, while
#	the window goes on. The process starts at the first save and serves
#	every save after it.
#
#	What passes between them is frames: a line "KIND SIZE ?WORD ...?"
#	and SIZE bytes. A "message" frame holds a list in UTF-8; a "band"
#	frame (its words the row it starts at and its format) holds the
#	pixels of whole rows as PPM, or as PNG where they are gray or not
#	opaque, either of which Tk reads back to the same pixels and the
#	same kind of photo, gray or colour. File names travel only inside
#	message frames, as data.

namespace eval ::viewer {
    variable saverChannel {}
    variable saverInput {}
    # The save running: the photo being sent, the next row to send, the
    # file, and the outcome once the process answers.
    variable saveJob {}
    variable saveOutcome {}
    # About a million pixels a band: a few milliseconds each to encode.
    variable bandPixels 1000000
    variable quitWhenSaved 0
    # Whether a new result waits for the one shown to be sent.
    variable resultWaits 0
}

proc ::viewer::saving {} {
    variable saveJob
    expr {$saveJob ne ""}
}

# The saver process, started when first needed, on this display, with
# the interpreter that runs the viewer.
proc ::viewer::saverChannel {} {
    variable saverChannel
    variable saverInput
    if {$saverChannel ne ""} {
        return $saverChannel
    }
    set script [file join [partsFolder] saving.tcl]
    set saverChannel [open |[list [info nameofexecutable] $script [sharedFolder] 2>@stderr] r+]
    fconfigure $saverChannel -translation binary -blocking 0 -buffering full -buffersize 1048576
    set saverInput {}
    fileevent $saverChannel readable ::viewer::saverReadable
    return $saverChannel
}

proc ::viewer::sendFrame {kind payload args} {
    set channel [saverChannel]
    puts -nonewline $channel "[list $kind [string length $payload] {*}$args]\n"
    puts -nonewline $channel $payload
    flush $channel
}

proc ::viewer::sendMessage {words} {
    sendFrame message [encoding convertto utf-8 $words]
}

# Writes the photo into file in the format (at the quality, when given)
# in the saver process; returns "" once it is written, or why it was not.
# The window is served meanwhile. The photo is sent as it is, its kind
# (gray or colour) with it, which a copy would not keep: it must not
# change until it is sent (see holdsResult).
proc ::viewer::saveInBackground {photo file format quality} {
    variable saveJob
    variable saveOutcome
    set saveJob [dict create photo $photo row 0 file $file format $format quality $quality \
        gray [isGrayPhoto $photo]]
    set saveOutcome {}
    try {
        sendMessage [list photo [image width $photo] [image height $photo]]
        after idle ::viewer::sendNextBand
        vwait ::viewer::saveOutcome
    } on error {message} {
        set saveOutcome [list failed "the saving process could not be started: $message"]
    } finally {
        set saveJob {}
        releaseResult
    }
    lassign $saveOutcome outcome reason
    if {$outcome eq "saved"} {
        return ""
    }
    return $reason
}

# Whether the result photo is still being sent, in which case a new
# result waits until it is (and is then made at once).
proc ::viewer::holdsResult {} {
    variable saveJob
    variable resultWaits
    if {$saveJob eq "" || [dict exists $saveJob sent]} {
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

# Sends the next band of the photo, or the request to write it after the
# last, and leaves the window's events and redrawing to run before the
# band after it.
proc ::viewer::sendNextBand {} {
    variable saveJob
    variable bandPixels
    if {$saveJob eq "" || [dict exists $saveJob sent]} {
        return
    }
    set photo [dict get $saveJob photo]
    set width [image width $photo]
    set height [image height $photo]
    set row [dict get $saveJob row]
    set last [expr {$row >= $height || $width == 0}]
    set end [expr {min($height, $row + max(1, $bandPixels / max(1, $width)))}]
    if {[catch {
        if {$last} {
            sendMessage [list save [dict get $saveJob file] [dict get $saveJob format] \
                [dict get $saveJob quality]]
        } else {
            set format [bandFormat $photo $row $end [dict get $saveJob gray]]
            sendFrame band [$photo data -format $format -from 0 $row $width $end] $row $format
        }
    } message]} {
        saveAnswered [list failed "the saving process ended: $message"]
        return
    }
    if {$last} {
        dict set saveJob sent 1
        releaseResult
        return
    }
    dict set saveJob row $end
    after idle {after 0 ::viewer::sendNextBand}
}

# PPM keeps a colour photo's opaque rows exactly; PNG the others, alpha
# and all, and gray as gray.
proc ::viewer::bandFormat {photo row end gray} {
    if {$gray || ![rowsOpaque $photo $row $end]} {
        return png
    }
    return ppm
}

# Whether a photo is gray, the kind Tk writes as gray: its PNG says so,
# for one pixel as for all.
proc ::viewer::isGrayPhoto {photo} {
    if {[image width $photo] == 0 || [image height $photo] == 0} {
        return 0
    }
    binary scan [$photo data -format png -from 0 0 1 1] x25cu colourType
    expr {$colourType in {0 4}}
}

# Whether the rows are opaque: laid over black and over white they are
# the same, and a pixel of alpha a differs there by 255 - a.
proc ::viewer::rowsOpaque {photo row end} {
    set width [image width $photo]
    set height [expr {$end - $row}]
    set layers {}
    foreach colour {#000000 #ffffff} {
        set layer [image create photo -width $width -height $height]
        $layer put $colour -to 0 0 $width $height
        $layer copy $photo -from 0 $row $width $end -to 0 0 -compositingrule overlay
        lappend layers $layer
    }
    lassign $layers black white
    set opaque [expr {[$black data -format ppm] eq [$white data -format ppm]}]
    image delete {*}$layers
    return $opaque
}

# The saver process answers one frame a save: "saved", or "failed" and
# why; its end fails the save that runs.
proc ::viewer::saverReadable {} {
    variable saverChannel
    variable saverInput
    if {[catch {read $saverChannel} bytes] || ([eof $saverChannel] && $bytes eq "")} {
        catch {close $saverChannel}
        set saverChannel {}
        saveAnswered [list failed "the saving process ended unexpectedly"]
        return
    }
    append saverInput $bytes
    while {[set newline [string first \n $saverInput]] >= 0} {
        lassign [string range $saverInput 0 $newline-1] kind size
        set end [expr {$newline + $size}]
        if {[string length $saverInput] <= $end} {
            break
        }
        set payload [string range $saverInput $newline+1 $end]
        set saverInput [string range $saverInput $end+1 end]
        saveAnswered [encoding convertfrom utf-8 $payload]
    }
}

proc ::viewer::saveAnswered {outcome} {
    variable saveJob
    variable saveOutcome
    if {$saveJob ne ""} {
        set saveOutcome $outcome
    }
}

# Quitting while a save runs waits for its end, and then asks as quitting
# does.
proc ::viewer::quitAfterSave {} {
    variable quitWhenSaved
    if {!$quitWhenSaved} {
        set quitWhenSaved 1
        setStatus "[statusOfSave] The viewer quits once it is written."
        trace add variable ::viewer::saveJob write ::viewer::quitIfSaved
    }
}

proc ::viewer::quitIfSaved {args} {
    variable quitWhenSaved
    if {![saving]} {
        trace remove variable ::viewer::saveJob write ::viewer::quitIfSaved
        set quitWhenSaved 0
        after idle ::viewer::quit
    }
}

# What the status line says while a save runs.
proc ::viewer::statusOfSave {} {
    variable saveJob
    set file [dict get $saveJob file]
    return "Saving \"[file tail $file]\" ([::zubphoto::formats::description [dict get $saveJob format]])\u2026"
}

# Ends the saver process, which ends once it has read what it was sent;
# the next save starts another.
proc ::viewer::stopSaver {} {
    variable saverChannel
    if {$saverChannel ne ""} {
        fconfigure $saverChannel -blocking 1
        catch {close $saverChannel}
        set saverChannel {}
    }
}
