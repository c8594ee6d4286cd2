# workerProcess.tcl SHARED --
#
#	The viewer's worker process (see worker.tcl): on its standard input a
#	request a job, a file to read, a photo's size, bands and where to
#	write it, or a result of the photo read last to write; on its
#	standard output the photo read, in bands, and one answer a job. It ends when the viewer closes its input. SHARED is the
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

# Reads the file and sends its photo, band by band, then "done", why it
# is not upright (if it is not) and whether every pixel is opaque; or
# "failed" and why it was not read.
proc loadFile {file} {
    if {[catch {::viewer::reading::readImage $file} read]} {
        answer [list failed $read]
        return
    }
    lassign $read photo note opaque
    answer [list size [image width $photo] [image height $photo]]
    set gray [::viewer::bands::isGray $photo]
    set allOpaque 1
    for {set row 0} {$row < [image height $photo]} {set row $end} {
        set end [::viewer::bands::bandEnd $photo $row]
        set opaqueRows [expr {$opaque || [::viewer::bands::rowsOpaque $photo $row $end]}]
        set allOpaque [expr {$allOpaque && $opaqueRows}]
        set format [::viewer::bands::bandFormat $gray $opaqueRows]
        puts -nonewline [::viewer::bands::bandFrame $photo $row $end $format]
    }
    # Kept as the viewer keeps its original, for the results to save.
    catch {image delete original}
    image create photo original
    original copy $photo -compositingrule set
    image delete $photo
    answer [list done $note $allOpaque]
}

# Makes the result of the option words from the original read last, as
# the viewer made the one it shows, and writes it.
proc saveResult {file format quality words} {
    image create photo received
    set ::bandFailure ""
    if {[catch {ZUB::imgcopy original received {*}$words} message]} {
        set ::bandFailure "the command failed: $message"
    }
    saveFile $file $format $quality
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
        saveResult {saveResult {*}[lrange $words 1 4]}
    }
}
exit 0
