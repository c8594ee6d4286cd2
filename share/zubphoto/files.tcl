# files.tcl --
#
#	Image files as the tool reads and writes them, for a program that holds
#	photos of its own (the Python module): the format that a file is in,
#	and a photo written as the tool writes a result, through the same table
#	of formats and the same writer. Sources the modules it uses; fitting,
#	palettes and metadata need the ZUBPhoto package in the interpreter.

namespace eval ::zubphoto::files {
    variable here [file dirname [file normalize [info script]]]

    # writeFile says why a file cannot be written in the user's terms: its
    # own words for the faults it finds, the system's reason (in Tcl's
    # words) for the others. The POSIX name of each, for callers that tell
    # faults by their kind as the system does.
    variable fileFaults {
        "a folder of that name is in the way" EISDIR
        "the file is read-only"               EACCES
        "permission denied"                   EACCES
        "not owner"                           EPERM
        "no such file or directory"           ENOENT
        "not a directory"                     ENOTDIR
        "illegal operation on a directory"    EISDIR
        "too many levels of symbolic links"   ELOOP
        "file name too long"                  ENAMETOOLONG
        "read-only file system"               EROFS
        "no space left on device"             ENOSPC
        "disk quota exceeded"                 EDQUOT
        "file too large"                      EFBIG
        "I/O error"                           EIO
        "file busy"                           EBUSY
        "text file or pseudo-device busy"     ETXTBSY
        "file already exists"                 EEXIST
        "cross-domain link"                   EXDEV
        "too many open files"                 EMFILE
        "file table overflow"                 ENFILE
        "no such device or address"           ENXIO
        "broken pipe"                         EPIPE
    }
}

# formats.tcl adds rows to its table as it is sourced: only once.
if {![namespace exists ::zubphoto::formats]} {
    source [file join $::zubphoto::files::here formats.tcl]
}
# The tool's per-file engine, for its quality, palette and metadata rules;
# it sources reduce.tcl, orientation.tcl and metadata.tcl.
source [file join $::zubphoto::files::here job.tcl]

# The format of a file as the tool tells it, by its bytes or else by its
# name, made readable here: a list of the format's name in the table of
# formats ("" when neither tells one, for Tk's own formats to try) and the
# -format value that reads it. A JPEG is read by zubjpeg where it can be
# had. Fails with the tool's message when the format's package is missing,
# and with the package's own reason when it is there but does not load.
proc ::zubphoto::files::readFormat {file} {
    set name [zubphoto::formats::sniff $file]
    if {$name eq ""} {
        set name [zubphoto::formats::byExtension $file]
    }
    if {$name eq ""} {
        return [list {} {}]
    }
    if {$name eq "jpeg" && ![catch {package require zubphoto::jpeg}]} {
        return [list jpeg zubjpeg]
    }
    try {
        set reader [zubphoto::formats::prepareFormat $name]
    } trap {ZUBPHOTO FORMAT MISSING} {message options} {
        set code [dict get $options -errorcode]
        set package [zubphoto::formats::field [lindex $code 3] package]
        # A package that Tcl knows of was built and installed: the reason
        # it is missing is its own.
        if {$package eq "" || [llength [package versions $package]] == 0
                || ![catch {package require $package} reason]} {
            return -options $options $message
        }
        return -code error -errorcode $code \
            "reading [zubphoto::formats::description $name] images needs the $package package, which is installed but does not load: $reason"
    }
    list $name [zubphoto::formats::photoFormat $reader]
}

# Writes photo into file as the tool writes a result: through writeFile
# (a partial file renamed into place, or straight into a device), in format
# (a format's name or extension in any letter case; "" for the one that the
# file's extension names), at quality (1 to 100, for JPEG and WebP only; ""
# for the tool's rule: a JPEG source's own, a lossless WebP source's
# losslessness, else 92), with the metadata of the file source copied in
# unless strip ("" for no source). The EXIF orientation is copied as it is:
# the photo's pixels are taken as stored. A GIF of more colours than GIF
# keeps is reduced to a palette where pngquant is installed, as the tool
# does. Returns the warnings of the metadata's copy. Fails, before anything
# is written where the arguments are at fault, with an error code that
# tells the kind of fault:
#   ZUBPHOTO SAVE ARGUMENT name   the named argument's value (the message
#                                 says why, after the argument's name)
#   ZUBPHOTO SAVE UNFIT           a photo that the format cannot hold
#   ZUBPHOTO SAVE FILE errno      the file cannot be written, for the
#                                 reason named as POSIX names it (ENOENT)
# or the writer's own code (a format's package missing, say).
proc ::zubphoto::files::save {photo file format quality source strip} {
    set format [outputFormat $file $format]
    if {$quality ne ""} {
        if {$format ni {jpeg webp}} {
            argumentError quality "applies to JPEG and WebP only, not [zubphoto::formats::description $format]"
        }
        if {![string is integer -strict $quality] || $quality < 1 || $quality > 100} {
            argumentError quality "must be from 1 to 100, not $quality"
        }
    }
    set readFormat [expr {$source eq "" ? "" : [zubphoto::formats::sniff $source]}]
    set quality [zubphoto::job::outputQuality [dict create quality $quality] $source \
        $readFormat $format]
    set finishing [metadataFinishing [expr {$strip ? "" : $source}] $format]
    set written $photo
    if {$format eq "gif"} {
        set written [zubphoto::job::paletteFor $photo]
    }
    try {
        zubphoto::formats::writeFile $written $file $format $quality $finishing
    } on error {message options} {
        return -code error -errorcode [faultCode $message [dict get $options -errorcode] $file] \
            [zubphoto::formats::inUserTerms $message]
    } finally {
        if {$written ne $photo} {
            image delete $written
        }
    }
    metadataWarnings
}

# The finishing step of writeFile that puts the metadata of source into
# the bytes written in format, as the tool's job does it, with the
# orientation kept (the pixels are as stored); none without a source. Its
# warnings are metadataWarnings'.
proc ::zubphoto::files::metadataFinishing {source format} {
    variable metadataWarnings {}
    if {$source eq ""} {
        return {}
    }
    lassign [zubphoto::job::metadataFinishing $source $format 0] finishing metadataWarnings
    return $finishing
}

proc ::zubphoto::files::metadataWarnings {} {
    variable metadataWarnings
    return $metadataWarnings
}

# The format to write: the one named, else the one that the file's
# extension names.
proc ::zubphoto::files::outputFormat {file format} {
    if {$format ne ""} {
        # A name or an extension, as the tool's --format takes it.
        set name [zubphoto::formats::byExtension x.[string trimleft $format .]]
        if {$name eq ""} {
            argumentError format "must be one of [join [zubphoto::formats::names] {, }] (or an extension of one), not \"$format\""
        }
        return $name
    }
    if {[catch {zubphoto::formats::forWriting $file} name]} {
        argumentError path "cannot be written: $name"
    }
    if {$name eq ""} {
        argumentError path "has no extension that names a format: give it one such as .png or .jpg, or give the format"
    }
    return $name
}

proc ::zubphoto::files::argumentError {name message} {
    return -code error -level 2 -errorcode [list ZUBPHOTO SAVE ARGUMENT $name] $message
}

# The error code of a failed write, from writeFile's message and code: the
# kinds that save tells, else the code itself.
proc ::zubphoto::files::faultCode {message code file} {
    variable fileFaults
    lassign $code domain kind reason
    if {$domain eq "POSIX"} {
        return [list ZUBPHOTO SAVE FILE $kind]
    }
    # The formats' writers refuse an empty photo or one past their limits.
    if {$domain eq "ZUBPHOTO" && $reason in {EMPTY LIMIT WRITE}} {
        return {ZUBPHOTO SAVE UNFIT}
    }
    if {[string match "*more than GIF can keep*" $message]} {
        return {ZUBPHOTO SAVE UNFIT}
    }
    if {[dict exists $fileFaults $message]} {
        return [list ZUBPHOTO SAVE FILE [dict get $fileFaults $message]]
    }
    if {[string match "there is no folder *" $message]} {
        return [list ZUBPHOTO SAVE FILE [missingFolderFault [file dirname $file]]]
    }
    return $code
}

# Why a folder is not there, as the system would say on the way to it: a
# file in the way (ENOTDIR) or nothing (ENOENT).
proc ::zubphoto::files::missingFolderFault {folder} {
    while {![file exists $folder] && [file dirname $folder] ne $folder} {
        set folder [file dirname $folder]
    }
    expr {[file exists $folder] && ![file isdirectory $folder] ? "ENOTDIR" : "ENOENT"}
}
