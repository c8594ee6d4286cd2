# metadata.tcl --
#
#	What a photo file says about itself beside its pixels: the JPEG
#	quality its quantisation tables show, the EXIF orientation in which it
#	is to be shown, and its metadata (EXIF, IPTC, XMP, comments, ICC
#	profile), kept from a source file in the bytes written from it. The
#	quality is read from whole JPEG segments; orientation and metadata go
#	through ZUBPhoto's zubphoto::meta package (on exiv2's library), in
#	memory, so that the one write of a result holds them. Applying an
#	orientation (orientation.tcl) needs Tk and the ZUBPhoto package; the rest
#	needs neither.

namespace eval ::zubphoto::metadata {
    # The package that reads and writes orientation and metadata, and where
    # it comes from.
    variable package zubphoto::meta
    variable install "ZUBPhoto's zubphoto::meta package, which is built where exiv2's library is (Debian: apt-get install libexiv2-dev, then build ZUBPhoto again)"

    # The luminance quantisation table of the JPEG standard (Annex K), the
    # one that encoders scale by the quality, in zigzag order as a DQT
    # segment holds it; only its sum is used, which the order leaves alone.
    variable standardLuminance {
        16 11 12 14 12 10 16 14 13 14 18 17 16 19 24 40 26 24 22 22 24 49 35
        37 29 40 58 51 61 60 57 51 56 55 64 72 92 78 64 68 87 69 55 56 80 109
        81 87 95 98 103 104 103 62 77 113 121 112 100 120 92 101 103 99
    }
}

# The segments of a JPEG file before its image data: a list of marker
# (the byte after 0xFF) and payload, both as binary strings. Fails for a
# file that is no JPEG; a file cut short ends the list.
proc ::zubphoto::metadata::jpegSegments {file} {
    set channel [open $file rb]
    try {
        if {[read $channel 2] ne "\xff\xd8"} {
            return -code error "not a JPEG file"
        }
        set segments {}
        while {1} {
            # Markers may be preceded by any number of 0xFF fill bytes.
            set byte [read $channel 1]
            if {$byte ne "\xff"} {
                break
            }
            while {[set marker [read $channel 1]] eq "\xff"} {}
            if {$marker eq "" || $marker in {"\xda" "\xd9"}} {
                break
            }
            if {[binary scan [read $channel 2] Su length] != 1 || $length < 2} {
                break
            }
            set payload [read $channel [expr {$length - 2}]]
            if {[string length $payload] != $length - 2} {
                break
            }
            lappend segments $marker $payload
        }
        return $segments
    } finally {
        close $channel
    }
}

# The frame of a JPEG file as its start-of-frame segment declares it: a
# list of width, height, number of colour components and sample precision
# in bits. Fails for a file that is no JPEG or declares no frame.
proc ::zubphoto::metadata::jpegFrame {file} {
    foreach {marker payload} [jpegSegments $file] {
        # SOF0 to SOF15, less DHT (C4), JPG (C8) and DAC (CC).
        binary scan $marker cu code
        if {$code >= 0xc0 && $code <= 0xcf && $code ni {0xc4 0xc8 0xcc}
                && [binary scan $payload cuSuSucu precision height width components] == 4} {
            return [list $width $height $components $precision]
        }
    }
    return -code error "no frame in the JPEG file"
}

# The quantisation tables of a JPEG file: a dict of table number and its
# 64 values.
proc ::zubphoto::metadata::jpegQuantTables {file} {
    set tables [dict create]
    foreach {marker payload} [jpegSegments $file] {
        if {$marker ne "\xdb"} {
            continue
        }
        # A DQT segment holds one table or more, of 8-bit or 16-bit values.
        while {[binary scan $payload cu info] == 1} {
            set wide [expr {$info >> 4}]
            set size [expr {$wide ? 128 : 64}]
            if {[string length $payload] < 1 + $size} {
                break
            }
            binary scan [string range $payload 1 $size] [expr {$wide ? "Su64" : "cu64"}] values
            dict set tables [expr {$info & 15}] $values
            set payload [string range $payload [expr {1 + $size}] end]
        }
    }
    return $tables
}

# The quality (1-100) at which a JPEG file was written, estimated from its
# luminance table as a scaling of the standard one, as encoders make it:
# the quality whose scaled table comes nearest in sum, which leaves the
# clamping at either end exact. Values are clamped to 255 in a baseline
# table, to 32767 in one that holds a larger value. "" when the file has
# no such table.
proc ::zubphoto::metadata::jpegQuality {file} {
    if {[catch {jpegQuantTables $file} tables] || ![dict exists $tables 0]} {
        return ""
    }
    set table [dict get $tables 0]
    set sum [tcl::mathop::+ {*}$table]
    set limit [expr {[tcl::mathfunc::max {*}$table] > 255 ? 32767 : 255}]
    set best ""
    for {set quality 1} {$quality <= 100} {incr quality} {
        set distance [expr {abs([scaledSum $quality $limit] - $sum)}]
        if {$best eq "" || $distance < $bestDistance} {
            lassign [list $quality $distance] best bestDistance
        }
    }
    return $best
}

# The sum of the standard luminance table as an encoder scales it for the
# quality: by 5000 / quality percent below 50, else 200 - 2 * quality,
# each value clamped to 1 to limit. Kept once made.
proc ::zubphoto::metadata::scaledSum {quality limit} {
    variable standardLuminance
    variable scaledSums
    if {![info exists scaledSums($quality,$limit)]} {
        set scale [expr {$quality < 50 ? 5000 / $quality : 200 - 2 * $quality}]
        set scaledSums($quality,$limit) [tcl::mathop::+ {*}[lmap value $standardLuminance {
            expr {min($limit, max(1, ($value * $scale + 50) / 100))}
        }]]
    }
    return $scaledSums($quality,$limit)
}

# The markers of the JPEG segments that hold metadata: APP1 (EXIF, XMP),
# APP2 (ICC profile), APP13 (IPTC) and COM (comments).
proc ::zubphoto::metadata::metadataMarkers {} {
    return [list \xe1 \xe2 \xed \xfe]
}

# Whether a JPEG file holds any metadata worth copying.
proc ::zubphoto::metadata::jpegHasMetadata {file} {
    if {[catch {jpegSegments $file} segments]} {
        return 0
    }
    foreach {marker payload} $segments {
        if {$marker in [metadataMarkers]} {
            return 1
        }
    }
    return 0
}

# Whether a JPEG file holds a segment of the marker whose payload starts
# with the signature: an EXIF segment (where an orientation would be) or
# an ICC profile's.
proc ::zubphoto::metadata::jpegHasSegment {file marker signature} {
    if {[catch {jpegSegments $file} segments]} {
        return 0
    }
    foreach {found payload} $segments {
        if {$found eq $marker && [string equal -length [string length $signature] $signature $payload]} {
            return 1
        }
    }
    return 0
}

proc ::zubphoto::metadata::jpegHasExif {file} {
    jpegHasSegment $file \xe1 "Exif\x00"
}

# Whether the package is at hand; loads it.
proc ::zubphoto::metadata::available {} {
    variable package
    expr {![catch {::package require $package}]}
}

# Loads the package, or fails saying that what was to be done needs it.
proc ::zubphoto::metadata::requirePackage {purpose} {
    variable install
    if {![available]} {
        return -code error -errorcode {ZUBPHOTO METADATA MISSING} \
            "$purpose needs $install"
    }
}

proc ::zubphoto::metadata::fileBytes {file} {
    set channel [open $file rb]
    try {
        read $channel
    } finally {
        close $channel
    }
}

# The EXIF orientation of a JPEG or WebP file, 1 to 8: how its stored
# pixels are to be turned and mirrored to show it upright (see
# orientation.tcl); 1 (as stored) for a file without one or with an
# unknown value. Fails, saying why, where the file cannot be read, where
# exiv2 cannot read its EXIF, and where the package is missing and the
# file has EXIF.
proc ::zubphoto::metadata::orientation {file} {
    if {![available]} {
        if {![jpegHasExif $file] && "EXIF" ni [webpChunks $file]} {
            return 1
        }
        requirePackage "reading the orientation of camera photos"
    }
    set bytes [fileBytes $file]
    if {[catch {zubphoto::meta::orientation $bytes} orientation options]} {
        if {[dict get $options -errorcode] eq {ZUBPHOTO META UNSUPPORTED}} {
            return 1
        }
        return -code error "exiv2 cannot read its EXIF: $orientation"
    }
    return $orientation
}

# The metadata of source to keep in a file of the format written from it:
# a list of the parts to keep, a dictionary as zubphoto::meta::insert takes
# it, and the warnings of what was left out, being damaged. Every kind
# (EXIF, IPTC, XMP, comment) and the ICC profile, JPEG to JPEG; EXIF and
# XMP (all that WebP keeps but the profile) between JPEG and WebP either
# way; into PNG, TIFF and WebP the ICC profile. With reset, the EXIF
# orientation (and XMP's) kept is 1, for pixels that were made upright.
# Fails, saying why, where the source cannot be read, where exiv2 cannot
# read its metadata, and where the package is missing and the source
# holds metadata that would be kept.
proc ::zubphoto::metadata::toKeep {source format {reset 0}} {
    if {$format ni {jpeg png tiff webp}} {
        return {{} {}}
    }
    if {![available]} {
        if {[seemsToHoldMetadata $source]} {
            requirePackage "keeping the metadata of photos"
        }
        return {{} {}}
    }
    set bytes [fileBytes $source]
    if {[catch {zubphoto::meta::extract $bytes -resetorientation $reset} found options]} {
        # A kind of file whose metadata exiv2 does not read has none to keep.
        if {[dict get $options -errorcode] eq {ZUBPHOTO META UNSUPPORTED}} {
            return {{} {}}
        }
        return -code error "exiv2 cannot read it: $found"
    }
    set kinds icc
    if {[dict get $found format] in {jpeg webp} && $format in {jpeg webp}} {
        lappend kinds exif xmp
        if {[dict get $found format] eq "jpeg" && $format eq "jpeg"} {
            lappend kinds iptc comment
        }
    }
    set kept [dict filter $found script {kind bytes} {
        expr {$kind in $kinds && [string length $bytes] > 0}
    }]
    list $kept [dict get $found warnings]
}

# Whether a source holds metadata that a result would keep, as far as can
# be seen without the package: a JPEG's metadata segments, a WebP's EXIF,
# XMP or profile chunks. Another format's profile is not seen.
proc ::zubphoto::metadata::seemsToHoldMetadata {source} {
    if {![catch {jpegSegments $source}]} {
        return [jpegHasMetadata $source]
    }
    expr {[llength [lsearch -all -inline -regexp [webpChunks $source] {^(EXIF|XMP |ICCP)$}]] > 0}
}

# The encoded bytes of a file with the metadata that toKeep gave put in.
proc ::zubphoto::metadata::insert {bytes kept} {
    if {[dict size $kept] == 0} {
        return $bytes
    }
    zubphoto::meta::insert $bytes $kept
}

# The chunks of a WebP file, in order, from the first after its header:
# the four-character code of each; none for a file that is no WebP. Only
# their headers are read; a file cut short ends the list.
proc ::zubphoto::metadata::webpChunks {file} {
    set channel [open $file rb]
    try {
        if {![string match RIFF????WEBP [read $channel 12]]} {
            return {}
        }
        set chunks {}
        while {[binary scan [read $channel 8] a4iu code length] == 2} {
            lappend chunks $code
            seek $channel [expr {$length + ($length & 1)}] current
        }
        return $chunks
    } finally {
        close $channel
    }
}

# The number of frames of a WebP file: those of an animation, 1 for a
# still image.
proc ::zubphoto::metadata::webpFrames {file} {
    set frames [llength [lsearch -all -exact [webpChunks $file] ANMF]]
    expr {max($frames, 1)}
}

# Whether a WebP file's image is lossless (VP8L) rather than lossy (VP8);
# an animation counts as lossy.
proc ::zubphoto::metadata::webpIsLossless {file} {
    expr {[lsearch -exact [webpChunks $file] VP8L] >= 0}
}
