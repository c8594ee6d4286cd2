# options.tcl --
#
#	The words of zubphoto: its option tables and help, the checks of every
#	word before any file is read, the plan of the files to write, and the
#	arithmetic of --fit. Needs formats.tcl; loads nothing and reads no
#	image. A usage error is an error with the code ZUBPHOTO USAGE, which the
#	program turns into its message and exit status 2.

namespace eval ::zubphoto::options {
    # The most pixels an image may declare unless --max-pixels says.
    variable defaultMaxPixels 256000000

    variable usage {usage: zubphoto INPUT OUTPUT ?option value ...?
       zubphoto INPUT... DIRECTORY ?option value ...?}

    # The options of ZUB::imgcopy, passed on as they are: name, what its
    # value must be, the value's name and what the option does.
    variable transformOptions {
        -scale   integer %     "scale both sides (1-99 before the turn, 101+ after)"
        -scalex  integer %     "scale the width, before the turn"
        -scaley  integer %     "scale the height, before the turn"
        -rotate  integer angle "turn by 90 (clockwise), 180 or 270 degrees"
        -gray    boolean bool  "make it opaque gray over white"
        -bw      boolean bool  "make it opaque black and white (wins over -gray)"
    }

    # The tool's own options: name, the value's name (none for a flag) and
    # what the option does.
    variable toolOptions {
        --fit     WxH  "shrink to fit inside W x H pixels, after any turn"
        --format  NAME "write format NAME (png, jpeg, ...), not the extension's"
        --quality N    "JPEG or WebP quality from 1 to 100 (default: a JPEG source's, else 92)"
        --jobs    N    "worker processes for several inputs (default: CPUs)"
        --no-auto-orient {} "keep a camera photo's pixels as stored, not upright"
        --strip   {}   "keep no metadata (EXIF, XMP, ICC profile, comments)"
        --output-dir DIR "write every result into DIR; all paths are inputs (-o too)"
        --files-from FILE "read more inputs from FILE, one a line (- for stdin)"
        --null    {}   "--files-from's names end with NUL, as find -print0 writes"
        --no-clobber {} "skip a result that exists already"
        --in-place {}  "let a batch write over its own inputs"
        --report  FILE "write one JSON line per input into FILE"
        --max-pixels N "refuse an image declaring over N pixels (default 256000000; 0: none)"
        --allow-damaged {} "read a truncated or damaged JPEG with a warning"
        --no-shared-display {} "with no DISPLAY, start a display of this run's own"
        --help    {}   "print this help and exit (-h too)"
        --version {}   "print the version and exit"
    }
}

proc ::zubphoto::options::helpText {} {
    variable usage
    variable transformOptions
    variable toolOptions
    set lines {}
    foreach {name kind value description} $transformOptions {
        lappend lines [format "  %-15s %s" "$name $value" $description]
    }
    foreach {name value description} $toolOptions {
        lappend lines [format "  %-15s %s" [string trim "$name $value"] $description]
    }
    return "$usage

Transforms image files with ZUB::imgcopy. Each file's format comes from its
extension, in any letter case: PNG, GIF and PPM/PGM always; JPEG, BMP, TIFF
and the other formats of the Img package when it is installed; WebP where
the package's own format was built. With several
inputs, or a DIRECTORY (an existing folder, or a path ending in /), each
result goes into the folder under its input's name. \"-\" as INPUT is the
standard input, as OUTPUT the standard output (with --format). Options may
stand anywhere; the steps run in one order: shrink, turn, enlarge, tone.

Options:
[join $lines \n]

With no DISPLAY, runs share one virtual display (Xvfb), which ends by
itself 10 seconds after its last run (ZUBPHOTO_DISPLAY_IDLE=SECONDS says
otherwise); ZUBPHOTO_SHARED_DISPLAY=0 does as --no-shared-display.

Exit status: 0 when every result is written, 1 when a file failed, 2 for a
usage error, 129, 130 or 143 after SIGHUP, SIGINT or SIGTERM.

Examples:
  zubphoto holiday.jpg small.png -scale 50 -gray 1
  zubphoto --fit 800x600 -rotate 90 photos/*.jpg thumbnails/"
}

proc ::zubphoto::options::usageError {message} {
    return -code error -errorcode {ZUBPHOTO USAGE} $message
}

proc ::zubphoto::options::optionNames {} {
    variable transformOptions
    variable toolOptions
    concat [lmap {name kind value description} $transformOptions {set name}] \
        [lmap {name value description} $toolOptions {set name}]
}

# What an option's value must be: integer or boolean for a transform
# option, tool or flag for the tool's own; "" for no option.
proc ::zubphoto::options::optionKind {word} {
    variable transformOptions
    variable toolOptions
    foreach {name kind value description} $transformOptions {
        if {$name eq $word} {
            return $kind
        }
    }
    foreach {name value description} $toolOptions {
        if {$name eq $word} {
            return [expr {$value eq "" ? "flag" : "tool"}]
        }
    }
    return ""
}

# The words of a command line: a dict of the action (help, version, or ""
# for the work), the settings and the paths. Stops at --help or --version,
# as the words before it allow.
proc ::zubphoto::options::parseWords {words} {
    set settings [dict create options {} fit {} format {} quality {} jobs {}]
    set paths {}
    set optionsEnded 0
    while {[llength $words] > 0} {
        set words [lassign $words word]
        if {$optionsEnded || $word eq "-" || ![string match -* $word]} {
            lappend paths $word
            continue
        }
        if {$word eq "--"} {
            set optionsEnded 1
            continue
        }
        if {$word eq "-h"} {
            set word --help
        } elseif {$word eq "-o"} {
            set word --output-dir
        }
        # --name=value is the same as --name value.
        set attached [regexp {^(--[^=]+)=(.*)$} $word -> word attachedValue]
        set kind [optionKind $word]
        if {$kind eq ""} {
            usageError "unknown option \"$word\": the options are [join [optionNames] {, }]"
        }
        if {$kind eq "flag"} {
            if {$attached} {
                usageError "option $word takes no value"
            }
            if {$word in {--help --version}} {
                return [dict create action [string range $word 2 end] settings $settings paths $paths]
            }
            dict set settings [string range $word 2 end] 1
            continue
        }
        if {$attached} {
            set value $attachedValue
        } elseif {[llength $words] == 0} {
            usageError "option $word needs a value"
        } else {
            set words [lassign $words value]
        }
        if {$kind eq "tool"} {
            dict set settings [string range $word 2 end] [toolValue $word $value]
        } else {
            checkTransformValue $word $kind $value
            dict lappend settings options $word $value
        }
    }
    if {[dict get $settings fit] ne ""} {
        foreach {name value} [dict get $settings options] {
            if {$name in {-scale -scalex -scaley}} {
                usageError "--fit cannot be combined with $name"
            }
        }
    }
    dict create action {} settings $settings paths $paths
}

# Whether ZUB::imgcopy reads the integer as an int: Tcl 8 takes what lies
# within -UINT_MAX..UINT_MAX (just what its [string is integer] accepts),
# Tcl 9 INT_MIN..UINT_MAX (its [string is integer] accepts any size).
proc ::zubphoto::options::isInt {value} {
    if {![string is integer -strict $value]} {
        return 0
    }
    set lowest [expr {[package vsatisfies [package provide Tcl] 9.0-] ? -2**31 : 1 - 2**32}]
    set value [string trim $value]
    expr {$value >= $lowest && $value < 2**32}
}

# Whether the settings hold the switch (--name without a value) of the name.
proc ::zubphoto::options::isSet {settings name} {
    expr {[dict exists $settings $name] && [dict get $settings $name]}
}

# Values as ZUB::imgcopy reads them, with Tcl's integer and boolean syntax.
proc ::zubphoto::options::checkTransformValue {name kind value} {
    if {$kind eq "boolean"} {
        if {![string is boolean -strict $value]} {
            usageError "bad value \"$value\" for $name: expected a boolean (1 or 0, yes or no, true or false, on or off)"
        }
        return
    }
    if {![isInt $value]} {
        if {[string is entier -strict $value]} {
            usageError "bad value \"$value\" for $name: too large"
        }
        usageError "bad value \"$value\" for $name: expected an integer"
    }
    checkEffect $name $value
}

# The commands take any angle and percentage and leave the image as it is
# for those that mean nothing to them; on a command line such a value is
# almost always a slip, so the tool refuses it. A value is judged as the
# command reads it (the low 32 bits, signed).
proc ::zubphoto::options::checkEffect {name value} {
    set read [commandInteger $value]
    if {$name eq "-rotate" && $read ni {0 90 180 270}} {
        usageError "bad value \"$value\" for -rotate: expected 0, 90, 180 or 270 (degrees clockwise)"
    }
    if {$name in {-scale -scalex -scaley} && $read < 1} {
        usageError "bad value \"$value\" for $name: expected a percentage of at least 1 (100 keeps the size)"
    }
}

# An integer value as the commands read it: the low 32 bits, signed.
proc ::zubphoto::options::commandInteger {value} {
    expr {(($value & 0xFFFFFFFF) ^ 0x80000000) - 0x80000000}
}

# A tool option's value in the form the run uses.
proc ::zubphoto::options::toolValue {name value} {
    switch -- $name {
        --fit {
            if {![regexp {^([0-9]+)[xX]([0-9]+)$} $value -> width height]
                    || ![isCount $width 1] || ![isCount $height 1]} {
                usageError "bad value \"$value\" for --fit: expected WxH, two whole numbers of at least 1, such as 800x600"
            }
            return [list [scan $width %d] [scan $height %d]]
        }
        --format {
            # A format's name or one of its extensions, in any letter case.
            set format [zubphoto::formats::byExtension x.[string trimleft $value .]]
            if {$format eq ""} {
                usageError "bad value \"$value\" for --format: use one of [join [zubphoto::formats::names] {, }]"
            }
            return $format
        }
        --quality {
            if {![isCount $value 1] || $value > 100} {
                usageError "bad value \"$value\" for --quality: expected a whole number from 1 to 100"
            }
            return [scan $value %d]
        }
        --jobs {
            if {![isCount $value 1]} {
                usageError "bad value \"$value\" for --jobs: expected a whole number of at least 1"
            }
            return [scan $value %d]
        }
        --max-pixels {
            if {![regexp {^[0-9]{1,18}$} $value]} {
                usageError "bad value \"$value\" for --max-pixels: expected a whole number of pixels, 0 for no limit"
            }
            return [scan $value %lld]
        }
        --output-dir - --files-from - --report {
            if {$value eq ""} {
                usageError "option $name needs a value"
            }
            return $value
        }
    }
}

# A setting of the tool's options, or the default when it was not given.
proc ::zubphoto::options::setting {settings name {default {}}} {
    if {[dict exists $settings $name]} {
        return [dict get $settings $name]
    }
    return $default
}

# Whether the word is a decimal whole number of at least the given least,
# small enough to count with.
proc ::zubphoto::options::isCount {word least} {
    expr {[regexp {^[0-9]{1,9}$} $word] && [scan $word %d] >= $least}
}

# The version of the package the tool would load, read from its index
# without loading it (which would need a display); "" when none is found.
proc ::zubphoto::options::packageVersion {} {
    catch {package require zubphoto-no-such-package}
    lindex [lsort -command {package vcompare} [package versions ZUBPhoto]] end
}

# The paths of the run: those of the words, then those that --files-from
# names (one a line, or each ended by NUL with --null; "-" reads them from
# standard input), then --output-dir's folder as the last, a folder.
proc ::zubphoto::options::gatherPaths {settings paths} {
    set list [setting $settings files-from]
    if {$list ne ""} {
        if {$list eq "-" && "-" in $paths} {
            usageError "standard input cannot hold both an image and the list of files"
        }
        if {$list eq "-"} {
            set channel stdin
        } elseif {[catch {open $list rb} channel]} {
            usageError "cannot read the list of files \"$list\": [lindex $::errorCode 2]"
        }
        fconfigure $channel -translation binary
        set text [encoding convertfrom utf-8 [read $channel]]
        if {$channel ne "stdin"} {
            close $channel
        }
        set separator [expr {[setting $settings null 0] ? "\0" : "\n"}]
        foreach name [split $text $separator] {
            if {$name ne ""} {
                lappend paths $name
            }
        }
    } elseif {[setting $settings null 0]} {
        usageError "--null applies to --files-from only"
    }
    set folder [setting $settings output-dir]
    if {$folder ne ""} {
        lappend paths [string trimright $folder /]/
    }
    return $paths
}

# Whether two paths name one file: the same name, or the same file found
# by both.
proc ::zubphoto::options::sameFile {path other} {
    if {[file normalize $path] eq [file normalize $other]} {
        return 1
    }
    if {[catch {file stat $path one}] || [catch {file stat $other two}]} {
        return 0
    }
    expr {$one(dev) == $two(dev) && $one(ino) == $two(ino)}
}

# Input, output and format of each file to write. Every output name is
# decided here, from the words alone, so that clashes stop the run before
# any work.
proc ::zubphoto::options::planOutputs {settings paths} {
    if {[llength $paths] < 2} {
        usageError "expected an input and an output"
    }
    set inputs [lrange $paths 0 end-1]
    set target [lindex $paths end]
    set format [dict get $settings format]
    set intoFolder [expr {[file isdirectory $target] || [string match */ $target]}]
    if {!$intoFolder} {
        if {[llength $inputs] > 1} {
            usageError "the last of several paths must be a folder, and \"$target\" is none (end it with / to make one)"
        }
        set plan [list [list [lindex $inputs 0] $target [outputFormat $format $target]]]
    } else {
        set plan {}
        set writers [dict create]
        foreach input $inputs {
            set name [file tail $input]
            if {$name eq "" || $name in {. .. -}} {
                usageError "\"$input\" names no file to write into \"$target\""
            }
            if {$format ne "" && [zubphoto::formats::byExtension $name] ne $format} {
                set name [file rootname $name][lindex [zubphoto::formats::extensions $format] 0]
            }
            set output [file join $target $name]
            if {[dict exists $writers $output]} {
                usageError "\"[dict get $writers $output]\" and \"$input\" would both be written to \"$output\""
            }
            dict set writers $output $input
            if {![setting $settings in-place 0] && [file exists $output]
                    && [sameFile $input $output]} {
                usageError "\"$input\" would be written over by its own result: give --in-place to let it"
            }
            lappend plan [list $input $output [outputFormat $format $output]]
        }
    }
    if {[dict get $settings quality] ne "" && "jpeg" ni [planFormats $plan]
            && "webp" ni [planFormats $plan]} {
        usageError "--quality applies to JPEG and WebP output only"
    }
    return $plan
}

proc ::zubphoto::options::planFormats {plan} {
    lsort -unique [lmap job $plan {lindex $job 2}]
}

proc ::zubphoto::options::outputFormat {format output} {
    if {$format eq "" && [catch {zubphoto::formats::forWriting $output} format]} {
        usageError "cannot write \"$output\": $format"
    }
    if {$format eq ""} {
        usageError "cannot tell the format to write from the name \"$output\": give it an extension such as .png or .jpg, or use --format"
    }
    return $format
}

# The -rotate value as the command reads it: the low 32 bits, signed.
proc ::zubphoto::options::rotateAngle {options} {
    set angle -1
    foreach {name value} $options {
        if {$name eq "-rotate"} {
            set angle [commandInteger $value]
        }
    }
    return $angle
}

# The size of a width x height image after a turn by the angle.
proc ::zubphoto::options::turnedSize {width height angle} {
    if {$angle in {90 270}} {
        return [list $height $width]
    }
    list $width $height
}
