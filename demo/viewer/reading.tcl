# reading.tcl --
#
#	Reading an image file into a photo for the viewer, in its worker
#	process: the checks before it is decoded, the decoding by the format
#	its bytes or its name show, Exif's turn, and why a file cannot be
#	read, in the viewer's words.

namespace eval ::viewer::reading {}

# The photo read from the file, upright, why it may not be, and whether
# its format keeps no transparency; fails with the reason it cannot be
# read.
proc ::viewer::reading::readImage {file} {
    if {![file exists $file]} {
        error "there is no such file"
    }
    if {[file isdirectory $file]} {
        error "it is a folder"
    }
    if {![file readable $file]} {
        error "permission denied"
    }
    set format [::zubphoto::formats::prepareRead $file]
    checkDeclared $file
    set read [list -file $file]
    if {$format ne ""} {
        lappend read -format [::zubphoto::formats::photoFormat $format]
    }
    if {[catch {image create photo {*}$read} photo options]} {
        error [readFailure $format $photo [dict get $options -errorcode]]
    }
    list $photo [upright $photo $format $file] [::zubphoto::formats::isOpaque $format]
}

# Why Tk did not read a file of the format ("" for one it was to guess):
# not of the format, too large for the memory, or damaged, with the
# reader's own words for what it found.
proc ::viewer::reading::readFailure {format message errorCode} {
    set message [::zubphoto::formats::inUserTerms $message]
    set kind [expr {$format eq "" ? "image" : [::zubphoto::formats::description $format]}]
    if {[lrange $errorCode 0 1] eq {TK MALLOC}} {
        return "there is not enough memory for its pixels ($message)"
    }
    if {[lrange $errorCode 0 3] ne {TK PHOTO IMAGE UNRECOGNIZED_DATA}} {
        return "its $kind data is damaged or cut short: $message"
    }
    if {$format ne ""} {
        return "it is not a $kind image, or it is damaged"
    }
    set known [lmap name [::zubphoto::formats::names] {
        if {![::zubphoto::formats::available $name]} continue
        ::zubphoto::formats::description $name
    }]
    return "it is not an image in a format known here ([join $known {, }])"
}

# Refuses, before it is decoded, a file whose header declares more pixels
# than a photo holds (the package's limits), and a JPEG cut short (its end marker missing),
# which the decoder would fill with gray without a word.
proc ::viewer::reading::checkDeclared {file} {
    set limits [ZUB::limits]
    set largestSide [dict get $limits side]
    set largestPixels [expr {[dict get $limits buffer] / [dict get $limits pixelBytes]}]
    set channel [open $file rb]
    try {
        set head [::zubphoto::formats::withTiffDirectory $channel [read $channel 262144]]
        set head [::zubphoto::formats::withWholeHeif $channel $head]
        seek $channel [expr {max(0, [file size $file] - 64)}]
        set tail [read $channel]
    } finally {
        close $channel
    }
    set format [::zubphoto::formats::sniffBytes [string range $head 0 15]]
    if {$format eq "" && [::zubphoto::formats::byExtension $file] eq "tga"} {
        set format tga
    }
    lassign [::zubphoto::formats::declaredSize [string map {ppmAscii ppm} $format] $head] width height
    if {$width ne "" && (max($width, $height) > $largestSide || wide($width) * $height > $largestPixels)} {
        error [format "it is too large: its header declares %s \u00d7 %s pixels (%.1f megapixels),\
            more than a photo holds (%d pixels a side, %.1f megapixels in all)" $width $height \
            [expr {wide($width) * $height / 1e6}] $largestSide [expr {$largestPixels / 1e6}]]
    }
    if {$format eq "jpeg" && ![::zubphoto::formats::jpegEnded $tail]} {
        error "the JPEG data is cut short or damaged: its end marker is missing, and the rows\
            after the damage would show gray"
    }
}

# Turns a camera photo read from a JPEG or WebP file upright, as its Exif
# Orientation says; returns "" or, when the orientation cannot be read,
# why.
proc ::viewer::reading::upright {photo format file} {
    if {$format ni {jpeg webp}} {
        return ""
    }
    if {[catch {::zubphoto::orientation::ofFile $file} orientation]} {
        return $orientation
    }
    ::zubphoto::orientation::upright $photo $orientation
    return ""
}

