# orientation.tcl --
#
#	Camera photos upright: the Exif Orientation of a JPEG or WebP file (1
#	to 8, the turns and mirror images a camera records instead of turning
#	the pixels), read by metadata.tcl, and the mirror and turn that bring
#	a photo stored that way upright. Shared by the programs.
#
#	Needs the ZUBPhoto package in the interpreter that turns photos; the
#	tag is read by ZUBPhoto's zubphoto::meta package.

source [file join [file dirname [file normalize [info script]]] metadata.tcl]

namespace eval ::zubphoto::orientation {
    # Orientation, then whether the stored photo is mirrored left to right
    # first and the clockwise turn after it that make it upright.
    variable steps {
        1 {0 0}    2 {1 0}    3 {0 180}  4 {1 180}
        5 {1 270}  6 {0 90}   7 {1 90}   8 {0 270}
    }
}

# Whether the tag can be read here.
proc ::zubphoto::orientation::available {} {
    zubphoto::metadata::available
}

# The Orientation of the file, 1 to 8; 1 (as stored) when it has none or an
# unknown value. Fails, saying what to install, when the package is
# missing, and saying why when the file's EXIF cannot be read.
proc ::zubphoto::orientation::ofFile {file} {
    zubphoto::metadata::orientation $file
}

# Brings photo, stored with the given orientation, upright in place.
proc ::zubphoto::orientation::upright {photo orientation} {
    variable steps
    lassign [dict get $steps $orientation] mirror turn
    if {$mirror} {
        set mirrored [image create photo]
        $mirrored copy $photo -subsample -1 1
        $photo copy $mirrored -shrink -compositingrule set
        image delete $mirrored
    }
    if {$turn} {
        ZUB::imgtransform $photo -rotate $turn
    }
}
