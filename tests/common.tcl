# common.tcl --
#
#	Sourced by every test file: loads the package (and with it Tk) and
#	gives the helpers that make and compare photos.

package require tcltest 2.5
namespace import ::tcltest::*
package require ZUBPhoto

wm withdraw .

# Under the sanitizers or valgrind this suite's processes carry their
# runtime; programs that are not Tcl have no business with it.
testConstraint uninstrumented [expr {
    ![string match *asan* [array get env LD_PRELOAD]]
    && ![string match *vgpreload* [array get env LD_PRELOAD]]
}]

# A limit on the address space can be set, and no sanitizer's runtime needs
# more than it.
testConstraint plainMemory [expr {
    [testConstraint uninstrumented] && ![catch {exec sh -c {ulimit -v unlimited}}]
}]

# The tool's runs here that find no display start one of their own, which
# ends with them: a shared one would outlive the suite. display.test shares
# one in folders of its own.
set env(ZUBPHOTO_SHARED_DISPLAY) 0

# Runs a program that is not Tcl; what it says on standard error is part of
# its result, only its exit status makes an error.
proc runTool {args} {
    exec env -u LD_PRELOAD {*}$args 2>@1
}

# The bytes of a file, and a file made of bytes.
proc fileBytes {file} {
    set channel [open $file rb]
    try {
        read $channel
    } finally {
        close $channel
    }
}

proc fileOfBytes {file bytes} {
    set channel [open $file wb]
    puts -nonewline $channel $bytes
    close $channel
    return $file
}

# Runs bin/zubphoto with the words, the NAME=VALUE words of environment
# added to its environment: a list of its exit status and what it said on
# standard output and error.
set toolProgram [file join [file dirname [file dirname [file normalize [info script]]]] bin zubphoto]
proc toolRun {environment args} {
    set status [catch {exec env {*}$environment [interpreter] $::toolProgram {*}$args 2>@1} output options]
    if {$status && [lindex [dict get $options -errorcode] 0] eq "CHILDSTATUS"} {
        set status [lindex [dict get $options -errorcode] 2]
        regsub {\n?child process exited abnormally$} $output {} output
    }
    list $status $output
}

# What each format's reference decoder says of a file that it does not
# read cleanly: "" when djpeg, pngcheck, webpmux and dwebp, or tiffinfo
# (decoding the strips) read it without a word of warning or error, else
# the program's name and what it said. format is jpeg, png, webp or tiff.
# Debian 13's pngcheck notes that it was built against another zlib: that
# is no word about the file.
proc decoderVerdict {file format} {
    set decoders {
        jpeg {{djpeg -outfile /dev/null}}
        png  {{pngcheck -q}}
        webp {{webpmux -info} {dwebp -quiet -o /dev/null}}
        tiff {{tiffinfo -D}}
    }
    if {![dict exists $decoders $format]} {
        return "not a JPEG, PNG, WebP or TIFF file"
    }
    set commands [dict get $decoders $format]
    foreach command $commands {
        set failed [catch {exec env -u LD_PRELOAD {*}$command $file 2>@1} said]
        set said [regsub -all -line {^zlib warning: +different version.*$\n?} $said {}]
        if {$failed || ($format in {jpeg png} && $said ne "")
                || [regexp -nocase {warning|error|premature|corrupt} $said]} {
            return "[lindex $command 0]: $said"
        }
    }
    return ""
}

# A word quoted for sh.
proc shellWord {word} {
    return '[string map {' '\\''} $word]'
}

# The code blocks of a Markdown file fenced as the given language, each as
# one text.
proc fencedBlocks {file language} {
    set channel [open $file]
    set lines [split [read $channel] \n]
    close $channel
    set blocks {}
    set block {}
    set inside 0
    foreach line $lines {
        if {!$inside && $line eq "```$language"} {
            set inside 1
            set block {}
        } elseif {$inside && $line eq "```"} {
            set inside 0
            lappend blocks [join $block \n]\n
        } elseif {$inside} {
            lappend block $line
        }
    }
    return $blocks
}

# A photo of the given rows of "#rrggbb" colours.
proc photoOf {name rows} {
    image create photo $name
    $name put $rows
    return $name
}

# A photo of rows of {red green blue alpha} pixels, alpha as given (Tk
# reads partial alpha only from image data): made through a PNG of them.
proc alphaPhoto {name rows} {
    set chunk {{type data} {
        set body $type$data
        binary format Ia*I [string length $data] $body [zlib crc32 $body]
    }}
    set lines {}
    foreach pixels $rows {
        append lines [binary format c 0]
        foreach pixel $pixels {
            append lines [binary format c4 $pixel]
        }
    }
    set width [llength [lindex $rows 0]]
    set png "\x89PNG\r\n\x1a\n"
    append png [apply $chunk IHDR [binary format IIccccc $width [llength $rows] 8 6 0 0 0]]
    append png [apply $chunk IDAT [zlib compress $lines]]
    append png [apply $chunk IEND {}]
    image create photo $name -data $png -format png
}

# A photo of one row of such pixels.
proc alphaRowPhoto {name pixels} {
    alphaPhoto $name [list $pixels]
}

# A photo of one row of gray pixels, R = G = B, of pseudo-random levels
# and alpha: more pairs of the two than a palette holds. Read from an RGBA
# PNG, it is marked by Tk as having colour.
proc grayAlphaPhoto {name width} {
    set seed 1
    alphaRowPhoto $name [lmap x [lrepeat $width 0] {
        set seed [expr {($seed * 1103515245 + 12345) % 2147483648}]
        set level [expr {$seed >> 16 & 255}]
        list $level $level $level [expr {$seed >> 8 & 255}]
    }]
}

# A w x h photo in which every pixel differs: red = x, green = y.
proc numberedPhoto {name w h} {
    set rows {}
    for {set y 0} {$y < $h} {incr y} {
        set row {}
        for {set x 0} {$x < $w} {incr x} {
            lappend row [format #%02x%02x%02x $x $y [expr {(7 * $x + 3 * $y) & 255}]]
        }
        lappend rows $row
    }
    photoOf $name $rows
}

# Everything a script can see of a photo: its size, its declared size and
# every byte of its pixels, alpha included (through PNG, which keeps it).
proc photoState {name} {
    set w [image width $name]
    set h [image height $name]
    set bytes {}
    if {$w > 0 && $h > 0} {
        set bytes [$name data -format png]
    }
    list $w $h [$name cget -width] [$name cget -height] $bytes
}

# A photo's size and pixels, alpha included, without its declared size,
# which a file does not keep, nor Tk's mark of a photo that never had
# colour, which a photo read from a gray file carries and which changes no
# pixel (Tk writes such a photo as gray): it is read through a copy, which
# Tk marks as having colour.
proc pixelState {name} {
    set copy [image create photo]
    $copy copy $name -compositingrule set
    set state [lreplace [photoState $copy] 2 3]
    image delete $copy
    return $state
}

# What file(1) says a PNG file holds: its depth and colour type, such as
# "8-bit grayscale" or "8-bit/color RGBA".
proc pngKind {file} {
    string trim [lindex [split [exec file -b $file] ,] 2]
}

# Gray results are written as gray PNG where optipng is installed.
testConstraint grayPng [expr {[auto_execok optipng] ne "" && [auto_execok file] ne ""}]

# The kernel's full device (every write fails with "no space left on
# device") made as a node of its own in folder, as root can: its path, or
# "" where it cannot be made or opened (not root, or a mount without
# devices).
proc makeFullDevice {folder} {
    set device [file join $folder full]
    catch {file delete $device}
    if {[catch {
        exec mknod $device c 1 7
        close [open $device w]
    }]} {
        catch {file delete $device}
        return ""
    }
    return $device
}

# The pixels of a photo as rows of "r g b" triples, for small expectations.
proc pixelRows {name} {
    set rows {}
    for {set y 0} {$y < [image height $name]} {incr y} {
        set row {}
        for {set x 0} {$x < [image width $name]} {incr x} {
            lappend row [$name get $x $y]
        }
        lappend rows $row
    }
    return $rows
}

# The photo's width, height, whether it has alpha, and its pixels as red,
# green, blue, alpha bytes, from Tk's own PNG of it (unfiltered rows, alpha
# only where a pixel needs it).
proc photoRgba {photo} {
    set png [$photo data -format png]
    binary scan $png x16IIx1cu width height colourType
    set idat {}
    for {set at 8} {$at < [string length $png]} {incr at [expr {12 + $length}]} {
        binary scan $png @${at}Ia4 length type
        if {$type eq "IDAT"} {
            append idat [string range $png [expr {$at + 8}] [expr {$at + 7 + $length}]]
        }
    }
    set rows [zlib decompress $idat]
    set pixelBytes [expr {$colourType == 6 ? 4 : 3}]
    set rgba {}
    for {set y 0} {$y < $height} {incr y} {
        set row [string range $rows [expr {$y * ($width * $pixelBytes + 1) + 1}] \
            [expr {($y + 1) * ($width * $pixelBytes + 1) - 1}]]
        if {$pixelBytes == 4} {
            append rgba $row
        } else {
            append rgba [regsub -all {(...)} $row "\\1\xff"]
        }
    }
    list $width $height [expr {$colourType == 6}] $rgba
}

# How a photo format's writer stands to the facts its package's describe
# gives, writing photo into file: the options the writer names when it
# refuses one it does not take, beside those described; whether the least
# and the most quality are taken and one past each refused; whether
# writing without -quality gives the bytes of the default quality.
proc writerAsDescribed {facts format photo file} {
    dict with facts {}
    catch {$photo write $file -format [list $format -bogus 1]} refusal
    set results [list [lsort [regexp -all -inline -- {-[a-z]+} [lindex [split $refusal :] end]]] \
        [lsort $writeoptions]]
    foreach {value works} [list [dict get $quality least] 1 [dict get $quality most] 1 \
            [expr {[dict get $quality least] - 1}] 0 [expr {[dict get $quality most] + 1}] 0] {
        lappend results [expr {![catch {$photo write $file -format [list $format -quality $value]}]
                               == $works}]
    }
    set written {}
    foreach options [list {} [list -quality [dict get $quality default]]] {
        $photo write $file -format [list $format {*}$options]
        set channel [open $file rb]
        lappend written [read $channel]
        close $channel
    }
    lappend results [string equal {*}$written]
}

# For each {name bytes} of cases, what a package's identify command says of
# the bytes, and whether the match of one of its photo formats takes them:
# taken, they are read or refused by the read; not taken, Tk does not
# recognize them.
proc identifiedAndMatched {identify formats cases} {
    lmap {name bytes} $cases {
        set matched 0
        foreach format $formats {
            if {![catch {image create photo -data $bytes -format $format} message]
                    || ![string match "couldn't recognize*" $message]} {
                set matched 1
            }
        }
        list $name [$identify $bytes] $matched
    }
}

# The library's file name for this interpreter's Tcl generation.
proc libraryName {} {
    set version [package present ZUBPhoto]
    if {[package vsatisfies [package provide Tcl] 9.0-]} {
        return libtcl9ZUBPhoto$version[info sharedlibextension]
    }
    return libZUBPhoto$version[info sharedlibextension]
}

# The file from which this interpreter loaded the library.
proc libraryFile {} {
    foreach entry [info loaded] {
        lassign $entry file prefix
        if {$prefix eq "Zubphoto"} {
            return $file
        }
    }
    return -code error "ZUBPhoto is not loaded"
}

proc deletePhotos {args} {
    foreach name $args {
        catch {image delete $name}
    }
}

# Makes a photo of file with the -format value in a tclsh of its own, the
# package loaded first: the error code of the read (NONE when it is read)
# and the most memory the process held, in megabytes, to show that Tk was
# not made to size a photo to what a file declares.
proc readPeak {package file format} {
    set script [makeFile {
        package require Tk
        wm withdraw .
        package require [lindex $argv 0]
        catch {image create photo -file [lindex $argv 1] -format [lindex $argv 2]} message options
        set channel [open /proc/self/status]
        regexp {VmHWM:\s+(\d+)} [read $channel] -> peak
        close $channel
        puts [list [dict get $options -errorcode] [expr {$peak / 1024}]]
        exit
    } readPeak.tcl]
    exec [interpreter] $script $package $file $format
}

# The one way the two commands differ: ZUB::imgtransform makes no uniform
# enlargement when -scalex or -scaley was given (other than -1), which
# ZUB::imgcopy makes whatever they hold. Whether valid options, in decimal,
# make the same steps in both.
proc commandsAgree {options} {
    set given {-scale -1 -scalex -1 -scaley -1}
    foreach {option value} $options {
        if {[dict exists $given $option]} {
            dict set given $option $value
        }
    }
    expr {[dict get $given -scale] < 101
          || ([dict get $given -scalex] == -1 && [dict get $given -scaley] == -1)}
}

# What ZUB::imgcopy makes of source in target, made by the command's own
# in-place path: the plain copy, then the options on the copy in place — by
# ZUB::imgtransform where the two commands agree, else by the copy into
# itself. Returns the status, the message and the error code.
proc copyInPlace {source target options} {
    set code [catch {
        ZUB::imgcopy $source $target
        if {$options ne "" && [commandsAgree $options]} {
            ZUB::imgtransform $target {*}$options
        } elseif {$options ne ""} {
            ZUB::imgcopy $target $target {*}$options
        }
    } message details]
    list $code $message [expr {$code ? [dict get $details -errorcode] : ""}]
}

# The size after scaling by whole percentages, or {} when it cannot be made
# (a side past 32767 or the 4-byte pixel buffer past INT_MAX); a result
# with a side of zero leaves the photo's size as it was.
proc scaledArea {w h px py} {
    set sw [expr {$w * $px / 100}]
    set sh [expr {$h * $py / 100}]
    if {$sw > 2**31 - 1 || $sh > 2**31 - 1} {
        return {}
    }
    if {$sw == 0 || $sh == 0} {
        return [list $w $h]
    }
    if {$sw > 32767 || $sh > 32767 || 4 * $sw * $sh > 2**31 - 1} {
        return {}
    }
    list $sw $sh
}

# The steps that valid settings make on a w × h photo, in the order the
# package states for the command (ZUB::steps): a list of {step width
# height} after each one, and {scale failed} for a scaling that must fail.
proc expectedSteps {command w h settings} {
    set options {}
    dict for {name value} $settings {
        lappend options -$name $value
    }
    set steps {}
    foreach step [ZUB::steps $command {*}$options] {
        switch -- [lindex $step 0] {
            scale {
                set size [scaledArea $w $h {*}[lrange $step 1 2]]
                if {$size eq {}} {
                    return [lappend steps {scale failed}]
                }
                lassign $size w h
                lappend steps [list scale $w $h]
            }
            rotate {
                if {[lindex $step 1] != 180} {
                    lassign [list $h $w] w h
                }
                lappend steps [list rotate $w $h]
            }
            default {
                lappend steps [list tone $w $h]
            }
        }
    }
    return $steps
}

# Tk keeps tclsh in its event loop after the last file line: leave instead.
proc finishTests {} {
    cleanupTests
    exit
}
