# workerProcess.tcl SHARED --
#
#	The viewer's worker process (see worker.tcl): on its standard input a
#	request a job, a file to read or a photo's size, bands and where to
#	write it; on its standard output the photo read, in bands, and one
#	answer a job. It ends when the viewer closes its input. SHARED is the
#	folder of the programs' helpers, share/zubphoto.

lassign $argv shared
source [file join $shared programs.tcl]
source [file join $shared orientation.tcl]
foreach part {bands.tcl reading.tcl} {
    source [file join [file dirname [file normalize [info script]]] $part]
}
::zubphoto::programs::usePackageBesideMe

proc answer {words} {
    puts -nonewline [::viewer::bands::messageFrame $words]
    flush stdout
}

# Reads the file and sends its photo, band by band, then "done" and why
# it is not upright, if it is not; or "failed" and why it was not read.
proc loadFile {file} {
    if {[catch {::viewer::reading::readImage $file} read]} {
        answer [list failed $read]
        return
    }
    lassign $read photo note opaque
    answer [list size [image width $photo] [image height $photo]]
    set gray [::viewer::bands::isGray $photo]
    for {set row 0} {$row < [image height $photo]} {set row $end} {
        set end [::viewer::bands::bandEnd $photo $row]
        puts -nonewline [::viewer::bands::bandFrame $photo $row $end $gray $opaque]
    }
    image delete $photo
    answer [list done $note]
}

# The photo that the bands which follow fill, of the given size.
proc receivePhoto {width height} {
    catch {image delete received}
    image create photo received -width $width -height $height
    set ::bandFailure ""
}

proc saveFile {file format quality} {
    if {$::bandFailure ne ""} {
        answer [list failed $::bandFailure]
    } elseif {[catch {::zubphoto::formats::writeFile received $file $format $quality} message]} {
        answer [list failed $message]
    } else {
        answer [list done]
    }
    image delete received
}

fconfigure stdin -translation binary
fconfigure stdout -translation binary
if {[catch {
    ::zubphoto::programs::requireTk
    package require ZUBPhoto
} message]} {
    answer [list failed $message]
    exit 1
}
if {[llength [info commands ::send]]} {
    rename send {}
}
wm withdraw .
# A signal's end leaves no partial file behind, where TclX traps it.
::zubphoto::programs::trapSignals {apply {{status} {
    ::zubphoto::formats::removePartials
    exit $status
}}}
while {[set frame [::viewer::bands::readFrame stdin]] ne ""} {
    lassign $frame header payload
    if {[lindex $header 0] eq "band"} {
        if {[catch {::viewer::bands::putBand received $header $payload} message]} {
            set ::bandFailure "its pixels did not arrive whole: $message"
        }
        continue
    }
    set words [encoding convertfrom utf-8 $payload]
    switch -- [lindex $words 0] {
        load {loadFile [lindex $words 1]}
        photo {receivePhoto {*}[lrange $words 1 2]}
        save {saveFile {*}[lrange $words 1 3]}
    }
}
exit 0
