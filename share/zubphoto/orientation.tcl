# orientation.tcl --
#
#	Camera photos upright: the Exif Orientation of a JPEG file (1 to 8,
#	the turns and mirror images a camera records instead of turning the
#	pixels), read with exiv2, and the mirror and turn that bring a photo
#	stored that way upright. Shared by the programs.
#
#	Needs the ZUBPhoto package in the interpreter that turns photos; the
#	tag is read by the exiv2 program (Debian package exiv2).

namespace eval ::zubphoto::orientation {
    variable install "Debian: apt-get install exiv2"

    # Orientation, then whether the stored photo is mirrored left to right
    # first and the clockwise turn after it that make it upright.
    variable steps {
        1 {0 0}    2 {1 0}    3 {0 180}  4 {1 180}
        5 {1 270}  6 {0 90}   7 {1 90}   8 {0 270}
    }
}

# Whether the tag can be read here.
proc ::zubphoto::orientation::available {} {
    expr {[auto_execok exiv2] ne ""}
}

# The Orientation of the file, 1 to 8; 1 (as stored) when it has none or an
# unknown value. Fails, saying what to install, when exiv2 is missing.
proc ::zubphoto::orientation::ofFile {file} {
    variable install
    variable steps
    if {![available]} {
        return -code error -errorcode {ZUBPHOTO ORIENTATION MISSING} \
            "reading the orientation of camera photos needs exiv2, which is not installed ($install)"
    }
    # exiv2 fails for a file without the tag; that is no orientation.
    if {[catch {exec exiv2 -q -K Exif.Image.Orientation -Pv [file normalize $file] 2>@1} value]
            || ![dict exists $steps [string trim $value]]} {
        return 1
    }
    return [string trim $value]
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
