# job.tcl --
#
#	One job of zubphoto: a file read, transformed with ZUB::imgcopy's result
#	and written, and what became of it. The single run, the batch and the
#	worker all run their files through job::run, so that each writes the
#	same bytes and says the same things. Needs programs.tcl (with
#	formats.tcl) and options.tcl; sources reduce.tcl and orientation.tcl
#	(with metadata.tcl).

foreach module {reduce.tcl orientation.tcl} {
    source [file join [file dirname [file normalize [info script]]] $module]
}

namespace eval ::zubphoto::job {
    # Why a step could not be made, by the limit its error code names.
    variable reasons {
        SIDE   "a side would be over 32767 pixels, the most a Tk photo can keep"
        BUFFER "the pixel buffer would be over 2 GiB"
        MEMORY "memory ran out"
    }

    # The program that reduces a GIF result of more colours to a palette.
    variable quantizer pngquant
    # The longest side a Tk photo holds.
    variable limitSide 32767
}

# Tk, with a display, and the package, in this process.
proc ::zubphoto::job::loadPackage {} {
    if {[catch zubphoto::programs::requireTk message]} {
        return -code error $message
    }
    if {[catch {package require ZUBPhoto} message]} {
        return -code error "cannot load the ZUBPhoto package: $message"
    }
    wm withdraw .
}

# Reads INPUT, transforms it as the settings say and writes OUTPUT in the
# format, given as a job {INPUT OUTPUT FORMAT}. Returns its outcome: a dict
# of ok (whether OUTPUT was written), message (why not, in the tool's own
# terms) and warnings. A failed job leaves nothing written.
proc ::zubphoto::job::run {settings job} {
    lassign $job input output format
    set start [clock microseconds]
    if {[zubphoto::options::setting $settings no-clobber 0]
            && ([file exists $output] || ![catch {file type $output}])} {
        return [dict create ok 1 message {} warnings {} skipped 1 seconds 0]
    }
    if {[catch {transformFile $settings $input $output $format} warnings]} {
        set outcome [failure $warnings]
    } else {
        set outcome [dict create ok 1 message {} warnings $warnings]
    }
    dict set outcome seconds [expr {([clock microseconds] - $start) / 1e6}]
    return $outcome
}

proc ::zubphoto::job::failure {message} {
    dict create ok 0 message $message warnings {}
}

# Says on standard error what the outcome holds; returns whether the job
# succeeded.
proc ::zubphoto::job::tell {outcome} {
    foreach warning [dict get $outcome warnings] {
        puts stderr "zubphoto: warning: $warning"
    }
    if {![dict get $outcome ok]} {
        puts stderr "zubphoto: [dict get $outcome message]"
    }
    dict get $outcome ok
}

# The work of run: returns the warnings, fails with the message.
proc ::zubphoto::job::transformFile {settings input output format} {
    set photos {}
    try {
        set options [dict get $settings options]
        set fit [dict get $settings fit]
        set box [expr {$fit eq "" ? "" : [fitBox $options {*}$fit]}]
        if {$input eq "-"} {
            lassign [readStandardInput $settings] source readFormat warnings
        } else {
            lassign [readImage $settings $input $box] source readFormat warnings
        }
        lappend photos $source
        set upright 0
        # Standard input is read once: its orientation and metadata stay.
        if {$readFormat in {jpeg webp} && $input ne "-"
                && ![zubphoto::options::isSet $settings no-auto-orient]} {
            if {[catch {zubphoto::metadata::orientation $input} orientation]} {
                lappend warnings "\"$input\": its orientation is not applied: $orientation"
            } elseif {$orientation != 1} {
                zubphoto::orientation::upright $source $orientation
                set upright 1
            }
        }
        if {$input ne "-" && [isAnimated $input $readFormat]} {
            lappend warnings "\"$input\" is animated: only its first frame is transformed"
        }
        if {$readFormat in {heic avif} && $input ne "-"
                && [set images [zubphoto::formats::heifImages $input]] > 1} {
            lappend warnings "\"$input\" holds $images images: only its primary image is transformed"
        }
        if {$fit ne ""} {
            fitPhoto $source $options $input {*}$fit
        }
        set result [transformPhoto $source $options $input]
        lappend photos $result
        if {[zubphoto::formats::isOpaque $format] && [hasTransparency $result $readFormat]} {
            lappend warnings "\"$output\": [zubphoto::formats::description $format] keeps no transparency: the transparent parts are written opaque"
        }
        if {$format eq "gif"} {
            set result [paletteFor $result]
            lappend photos $result
        }
        set finishing {}
        if {$input ne "-" && ![zubphoto::options::isSet $settings strip]} {
            lassign [metadataFinishing $input $format $upright] finishing metadataWarnings
            lappend warnings {*}$metadataWarnings
        }
        writeImage $result $output $format [outputQuality $settings $input $readFormat $format] \
            $finishing
        return $warnings
    } finally {
        image delete {*}[lsort -unique $photos]
    }
}

# Checks of a file before it is decoded: the size its header declares
# against the pixel limit and the most a Tk photo holds, and whether a JPEG
# is whole. Returns the warnings; fails with the message.
proc ::zubphoto::job::checkInput {settings input} {
    if {[catch {open $input rb} channel]} {
        return {}
    }
    try {
        set head [zubphoto::formats::withTiffDirectory $channel [read $channel 262144]]
        set head [zubphoto::formats::withWholeHeif $channel $head]
        seek $channel -64 end
        set tail [read $channel]
    } on error {} {
        set tail $head
    } finally {
        close $channel
    }
    checkBytes $settings $input $head $tail
}

proc ::zubphoto::job::checkBytes {settings input head tail} {
    variable limitSide
    set name [expr {$input eq "-" ? "standard input" : "\"$input\""}]
    set format [zubphoto::formats::sniffBytes [string range $head 0 15]]
    # Targa files carry no mark: only their name says what they are.
    if {$format eq "" && $input ne "-" && [zubphoto::formats::byExtension $input] eq "tga"} {
        set format tga
    }
    lassign [zubphoto::formats::declaredSize [string map {ppmAscii ppm} $format] $head] width height
    if {$width ne ""} {
        if {max($width, $height) > $limitSide} {
            return -code error "cannot read $name: its header declares $width x $height pixels, more than a Tk photo can hold ($limitSide a side)"
        }
        set most [zubphoto::options::setting $settings max-pixels $::zubphoto::options::defaultMaxPixels]
        if {$most > 0 && $width * $height > $most} {
            return -code error [format "cannot read %s: its header declares %d x %d pixels (%.1f megapixels), over the limit of %s pixels (--max-pixels)" \
                $name $width $height [expr {$width * $height / 1e6}] $most]
        }
    }
    if {$format eq "jpeg" && ![zubphoto::formats::jpegEnded $tail]} {
        if {![zubphoto::options::setting $settings allow-damaged 0]} {
            return -code error "cannot read $name: the JPEG data is truncated or damaged (no end marker); --allow-damaged reads what is there"
        }
        return [list "$name is a truncated or damaged JPEG (no end marker): what it lacks is gray"]
    }
    return {}
}

# The box that a fit inside width x height asks the photo to fit inside
# before the turn of the options, so that the result fits after it.
proc ::zubphoto::job::fitBox {options width height} {
    zubphoto::options::turnedSize $width $height [zubphoto::options::rotateAngle $options]
}

# A new photo of the file's image, the format it was read in and the
# warnings of its checks. With a box to fit, a JPEG is decoded only as
# large as that fit needs, where zubjpeg reads it; every other read is at
# full size.
proc ::zubphoto::job::readImage {settings input {box {}}} {
    if {![file exists $input]} {
        return -code error "cannot read \"$input\": no such file"
    }
    if {[file isdirectory $input]} {
        return -code error "cannot read \"$input\": it is a folder"
    }
    if {![file readable $input]} {
        return -code error "cannot read \"$input\": permission denied"
    }
    if {[catch {zubphoto::formats::prepareRead $input} format]} {
        return -code error "\"$input\": $format"
    }
    # Without a format of its own a file is not handed to Tk to guess:
    # what it would find could depend on the formats the files before it
    # loaded into this process.
    if {$format eq ""} {
        return -code error "cannot read \"$input\": [unknownFormatReason]"
    }
    set warnings [checkInput $settings $input]
    if {$format eq "jpeg" && $box ne ""
            && ![catch {zubphoto::reduce::readJpeg $input {*}$box} photo]} {
        return [list $photo $format $warnings]
    }
    set photoFormat [zubphoto::formats::photoFormat $format]
    if {[catch {image create photo -file $input -format $photoFormat} photo options]} {
        if {[lrange [dict get $options -errorcode] 0 3] eq {TK PHOTO IMAGE UNRECOGNIZED_DATA}} {
            return -code error "cannot read \"$input\": not a [zubphoto::formats::description $format] image"
        }
        return -code error "cannot read \"$input\": [zubphoto::formats::inUserTerms $photo]"
    }
    list $photo $format $warnings
}

proc ::zubphoto::job::readStandardInput {settings} {
    fconfigure stdin -translation binary
    set bytes [read stdin]
    set warnings [checkBytes $settings - [zubphoto::formats::headOf $bytes] [string range $bytes end-63 end]]
    set format [zubphoto::formats::sniffBytes [string range $bytes 0 15]]
    if {$format eq ""} {
        return -code error "cannot read standard input: [unknownFormatReason]"
    }
    if {[catch {zubphoto::formats::prepareFormat $format} format]} {
        return -code error "standard input: $format"
    }
    set photoFormat [zubphoto::formats::photoFormat $format]
    if {[catch {image create photo -data [binary encode base64 $bytes] -format $photoFormat} photo]} {
        return -code error "cannot read standard input: [zubphoto::formats::inUserTerms $photo]"
    }
    list $photo $format $warnings
}

# Whether the file, read in the format, holds more frames than the first,
# which alone is read.
proc ::zubphoto::job::isAnimated {input format} {
    if {$format eq "webp"} {
        return [expr {![catch {zubphoto::metadata::webpFrames $input} frames] && $frames > 1}]
    }
    if {$format ne "gif"
            || [catch {image create photo -file $input -format {gif -index 1}} frame]} {
        return 0
    }
    image delete $frame
    return 1
}

# Why a file that is not in any format at hand cannot be read, and what
# would add more formats.
proc ::zubphoto::job::unknownFormatReason {} {
    set known {}
    foreach name [zubphoto::formats::names] {
        if {[zubphoto::formats::available $name]} {
            lappend known [zubphoto::formats::description $name]
        }
    }
    set reason "not an image in a format known here ([join $known {, }])"
    if {![zubphoto::formats::available jpeg]} {
        append reason "; the Img package adds JPEG, BMP, TIFF and more\
            ($::zubphoto::formats::install)"
    }
    return $reason
}

# The JPEG or WebP quality to write a result with: the one asked for, else
# the source's when it is a JPEG (so that its detail is kept and not much
# more), else 92; a WebP from a lossless WebP is lossless, as it was. ""
# for other formats.
proc ::zubphoto::job::outputQuality {settings input readFormat format} {
    if {$format ni {jpeg webp}} {
        return ""
    }
    set quality [dict get $settings quality]
    if {$format eq "webp" && $quality eq "" && $readFormat eq "webp" && $input ne "-"
            && ![catch {zubphoto::metadata::webpIsLossless $input} lossless] && $lossless} {
        return lossless
    }
    if {$quality eq "" && $readFormat eq "jpeg"} {
        set quality [zubphoto::metadata::jpegQuality $input]
    }
    expr {$quality eq "" ? 92 : $quality}
}

# Whether any pixel of the photo, read in the format, is not opaque. No
# step of the tool adds transparency, so a photo from a format without any
# has none; otherwise Tk's PNG writer tells, which writes an alpha channel
# only when a pixel needs one.
proc ::zubphoto::job::hasTransparency {photo readFormat} {
    if {[zubphoto::formats::isOpaque $readFormat]} {
        return 0
    }
    binary scan [zubphoto::formats::encode $photo {} png] x25cu colourType
    expr {$colourType in {4 6}}
}

# Shrinks the photo in place by the averaged reduction, so that the
# result, after the turn the options ask for, fits inside width x height.
proc ::zubphoto::job::fitPhoto {photo options input width height} {
    lassign [fitBox $options $width $height] boxWidth boxHeight
    if {[catch {zubphoto::reduce::fit $photo $photo $boxWidth $boxHeight} message details]} {
        set size [list [image width $photo] [image height $photo]]
        return -code error [stepFailure $input [dict get $details -errorcode] $message {} $size $size]
    }
}

# The command that makes ZUB::imgcopy's result of the options. The source
# itself is transformed in place where ZUB::imgtransform does the same
# (everywhere but in an enlargement beside -scalex or -scaley, which it
# leaves out), which spares a copy of the whole image.
proc ::zubphoto::job::commandFor {options} {
    if {![dict exists $options -scalex] && ![dict exists $options -scaley]} {
        return ZUB::imgtransform
    }
    return ZUB::imgcopy
}

# The photo of what ZUB::imgcopy makes of the source with the options; with
# no options the source itself.
proc ::zubphoto::job::transformPhoto {source options input} {
    if {[llength $options] == 0} {
        return $source
    }
    set command [commandFor $options]
    if {$command eq "ZUB::imgtransform"} {
        set words [list $source]
        set result $source
    } else {
        set result [image create photo]
        set words [list $source $result]
    }
    set sourceSize [list [image width $source] [image height $source]]
    if {[catch {$command {*}$words {*}$options} message details]} {
        set failure [stepFailure $input [dict get $details -errorcode] $message $options \
            $sourceSize [list [image width $result] [image height $result]]]
        if {$result ne $source} {
            image delete $result
        }
        return -code error $failure
    }
    return $result
}

# Why the command failed, in the tool's terms, from its error code: the
# step and the size of the result it was to make, which the code carries
# from its fourth word on (ZUBPHOTO LIMIT SIDE scale W H, ZUBPHOTO MEMORY
# ALLOC rotate W H). A code that names no step comes from a library before
# it did: a limit is then met only by scaling, from the size the failed
# command left the photo at (a list of width and height), which tells
# which scaling it was.
proc ::zubphoto::job::stepFailure {input errorCode message options sourceSize size} {
    variable reasons
    lassign $errorCode domain kind limit
    if {$domain eq "ZUBPHOTO" && $kind eq "LIMIT" && [dict exists $reasons $limit]} {
        set reason [dict get $reasons $limit]
        set step [lrange $errorCode 3 end]
        if {[llength $step] == 0} {
            lassign $size width height
            lassign [scalePercents $options [expr {$size ne $sourceSize}]] percentX percentY
            set step [list scale [expr {$width * $percentX / 100}] [expr {$height * $percentY / 100}]]
        }
    } elseif {$domain eq "ZUBPHOTO" && $kind eq "MEMORY"} {
        set reason [dict get $reasons MEMORY]
        set step [lrange $errorCode 3 end]
    } elseif {$domain eq "TK" && $kind eq "MALLOC"} {
        set reason [dict get $reasons MEMORY]
        set step {}
    } else {
        return "cannot transform \"$input\": $message"
    }
    lassign $step name resultWidth resultHeight
    switch -- $name {
        scale {
            return "cannot scale \"$input\" to $resultWidth x $resultHeight pixels: $reason"
        }
        rotate {
            return "cannot rotate \"$input\" by [zubphoto::options::rotateAngle $options] degrees: $reason"
        }
        gray {
            return "cannot convert \"$input\" to gray: $reason"
        }
        bw {
            return "cannot convert \"$input\" to black and white: $reason"
        }
    }
    return "cannot transform \"$input\": $reason"
}

# The horizontal and vertical percentages of a scaling step of the options:
# the first step's -scalex and -scaley (100 for the one not given) when
# either is given above 0, else -scale's for both, as the enlargement after
# any other step always is.
proc ::zubphoto::job::scalePercents {options afterAnotherStep} {
    lassign {100 -1 -1} percent percentX percentY
    foreach {name value} $options {
        switch -- $name {
            -scale {set percent $value}
            -scalex {set percentX $value}
            -scaley {set percentY $value}
        }
    }
    if {!$afterAnotherStep && ($percentX > 0 || $percentY > 0)} {
        return [list [expr {$percentX > 0 ? $percentX : 100}] [expr {$percentY > 0 ? $percentY : 100}]]
    }
    list $percent $percent
}

# The photo to write as GIF: the photo itself when its colours fit in
# GIF's 256, else a new one of at most 256 made by pngquant (libimagequant:
# a palette chosen for the image, with error diffusion; fully transparent
# pixels stay so). Without pngquant the photo itself, which GIF then
# refuses.
proc ::zubphoto::job::paletteFor {photo} {
    variable quantizer
    if {![catch {$photo data -format gif} message options]
            || [lrange [dict get $options -errorcode] 0 3] ne {TK IMAGE GIF COLORFUL}
            || [auto_execok $quantizer] eq ""} {
        return $photo
    }
    set data [zubphoto::formats::encode $photo {} png]
    set channel [open |[list $quantizer --speed 3 256 - 2>@stderr] r+]
    fconfigure $channel -translation binary
    puts -nonewline $channel $data
    chan close $channel write
    set quantized [read $channel]
    close $channel
    image create photo -data $quantized -format png
}

# The finishing step that keeps the input's metadata in a result of the
# format written from it, read now, before the result is written: a list
# of the step (none where there is nothing to keep) and the warnings of
# what is not kept. upright says that the pixels were made upright, so that
# the orientation kept is 1.
proc ::zubphoto::job::metadataFinishing {input format upright} {
    if {[catch {zubphoto::metadata::toKeep $input $format $upright} found]} {
        return [list {} [list "\"$input\": its metadata is not kept: $found"]]
    }
    lassign $found kept damaged
    set warnings [lmap warning $damaged {string cat "\"$input\": " $warning}]
    if {[dict size $kept] == 0} {
        return [list {} $warnings]
    }
    list [list zubphoto::job::keepMetadata $input $kept] $warnings
}

# The encoded bytes of a result with the metadata kept of its input put
# in, before anything is written: where that fails, so does the write.
proc ::zubphoto::job::keepMetadata {input kept bytes} {
    if {[catch {zubphoto::metadata::insert $bytes $kept} result]} {
        return -code error "the metadata of \"$input\" cannot be put into it ($result); --strip writes it without"
    }
    return $result
}

# Writes OUTPUT through a partial file; fails in the tool's terms.
proc ::zubphoto::job::writeImage {photo output format quality {finishing {}}} {
    if {[catch {zubphoto::formats::writeFile $photo $output $format $quality $finishing} reason]} {
        return -code error "cannot write \"$output\": $reason"
    }
}
