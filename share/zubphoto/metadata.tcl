# metadata.tcl --
#
#	What a photo file says about itself beside its pixels: the JPEG
#	quality its quantisation tables show, the EXIF orientation in which it
#	is to be shown, and its metadata (EXIF, XMP, ICC profile, comments),
#	copied from a source file to a file written from it. The quality is
#	read from whole JPEG segments; orientation and metadata go through
#	exiv2, which knows every place a format keeps them. Applying an
#	orientation (orientation.tcl) needs Tk and the ZUBPhoto package; the rest
#	needs neither.

namespace eval ::zubphoto::metadata {
    variable install "Debian: apt-get install exiv2"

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

# Whether the file is a PNG whose chunks up to its image data hold no
# iCCP, the one place a PNG keeps a profile: then exiv2 need not be asked.
proc ::zubphoto::metadata::pngLacksProfile {file} {
    if {[catch {open $file rb} channel]} {
        return 0
    }
    try {
        if {[read $channel 8] ne "\x89PNG\r\n\x1a\n"} {
            return 0
        }
        while {[binary scan [read $channel 8] Iua4 length type] == 2} {
            if {$type eq "iCCP"} {
                return 0
            }
            if {$type in {IDAT IEND}} {
                return 1
            }
            seek $channel [expr {$length + 4}] current
        }
        return 0
    } finally {
        close $channel
    }
}

# Fails, saying what to install, unless exiv2 can be run.
proc ::zubphoto::metadata::requireExiv2 {} {
    variable install
    if {[auto_execok exiv2] eq ""} {
        return -code error "exiv2, which reads and writes metadata, is not installed ($install)"
    }
}

# The EXIF orientation of a JPEG or WebP file, 1 to 8: how its stored
# pixels are to be turned and mirrored to show it upright (see
# orientation.tcl). 1 (as stored) for a file without one; exiv2 is run only
# for a file with EXIF.
proc ::zubphoto::metadata::orientation {file} {
    if {![jpegHasExif $file] && "EXIF" ni [webpChunks $file]} {
        return 1
    }
    requireExiv2
    zubphoto::orientation::ofFile $file
}

# Copies the metadata of source into target, a file just written from it
# in the format: every kind that exiv2 knows (EXIF, IPTC, XMP, comments)
# and the ICC profile, JPEG to JPEG; EXIF and XMP (all that WebP keeps but
# the profile) between JPEG and WebP either way; into other formats the ICC
# profile. With reset, the target's EXIF orientation is set to 1, for
# pixels that were made upright. Does nothing for a source without
# metadata.
proc ::zubphoto::metadata::copy {source target format {reset 0}} {
    set fromJpeg [expr {![catch {jpegSegments $source}]}]
    set webpChunks [webpChunks $source]
    set fromWebp [expr {[llength $webpChunks] > 0}]
    if {$fromJpeg && ![jpegHasMetadata $source]} {
        return
    }
    if {$fromWebp && [llength [lsearch -all -inline -regexp $webpChunks {^(EXIF|XMP |ICCP)$}]] == 0} {
        return
    }
    # Of other formats only the profile is copied, which without exiv2
    # cannot be seen.
    if {!$fromJpeg && !$fromWebp && [auto_execok exiv2] eq ""} {
        return
    }
    requireExiv2
    set kinds [expr {$fromJpeg && $format eq "jpeg" ? "a" : "ex"}]
    if {($fromJpeg || $fromWebp) && $format in {jpeg webp}} {
        exec exiv2 -q -e${kinds}- -- $source | exiv2 -q -i${kinds}- -- $target
        if {$reset && ([jpegHasExif $source] || "EXIF" in $webpChunks)} {
            exec exiv2 -q -M "set Exif.Image.Orientation Short 1" -- $target
        }
    }
    # exiv2 fails when the source has no profile.
    if {$format ni {jpeg png tiff webp}
            || ($fromJpeg && ![jpegHasSegment $source \xe2 "ICC_PROFILE\x00"])
            || [pngLacksProfile $source]
            || ($fromWebp && "ICCP" ni $webpChunks)
            || [catch {exec exiv2 -q -eC- -- $source >/dev/null 2>/dev/null}]} {
        return
    }
    exec exiv2 -q -eC- -- $source | exiv2 -q -iC- -- $target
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
