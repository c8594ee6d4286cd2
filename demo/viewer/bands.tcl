# bands.tcl --
#
#	How the viewer and its worker process (worker.tcl, workerProcess.tcl)
#	pass photos and requests: frames, each a line "KIND SIZE ?WORD ...?"
#	and SIZE bytes. A "message" frame holds a list in UTF-8; a "band"
#	frame (its words the row it starts at and its format) holds the pixels
#	of whole rows as PPM, or as PNG where they are gray or not opaque,
#	either of which Tk reads back to the same pixels and the same kind of
#	photo, gray or colour. File names travel only inside message frames,
#	as data. Sourced by both sides.

namespace eval ::viewer::bands {
    # About a million pixels a band: a few milliseconds each to encode.
    variable pixels 1000000
}

# The frame's bytes.
proc ::viewer::bands::frameOf {kind payload args} {
    return "[list $kind [string length $payload] {*}$args]\n$payload"
}

proc ::viewer::bands::messageFrame {words} {
    frameOf message [encoding convertto utf-8 $words]
}

# The rows a band of the photo holds from row on: up to where it ends.
proc ::viewer::bands::bandEnd {photo row} {
    variable pixels
    set width [image width $photo]
    expr {min([image height $photo], $row + max(1, $pixels / max(1, $width)))}
}

# The format a band goes in: PPM for opaque colour rows, PNG for the
# others.
proc ::viewer::bands::bandFormat {gray opaque} {
    expr {$gray || !$opaque ? "png" : "ppm"}
}

# The frame of the photo's rows from row to end (excluded), in the format.
proc ::viewer::bands::bandFrame {photo row end format} {
    frameOf band [$photo data -format $format -from 0 $row [image width $photo] $end] $row $format
}

# Puts a band frame's pixels into the photo, where they were.
proc ::viewer::bands::putBand {photo header payload} {
    lassign $header - - row format
    $photo put $payload -format $format -to 0 $row
}

# Whether a photo is gray, the kind Tk writes as gray: its PNG says so,
# for one pixel as for all.
proc ::viewer::bands::isGray {photo} {
    if {[image width $photo] == 0 || [image height $photo] == 0} {
        return 0
    }
    binary scan [$photo data -format png -from 0 0 1 1] x25cu colourType
    expr {$colourType in {0 4}}
}

# Whether the rows are opaque: laid over black and over white they are
# the same, and a pixel of alpha a differs there by 255 - a.
proc ::viewer::bands::rowsOpaque {photo row end} {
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

# One frame read from a blocking channel: its header's words and its
# payload; "" at the end.
proc ::viewer::bands::readFrame {channel} {
    if {[gets $channel header] < 0} {
        return ""
    }
    set payload [read $channel [lindex $header 1]]
    if {[string length $payload] != [lindex $header 1]} {
        return ""
    }
    list $header $payload
}
