# formats.tcl --
#
#	The image file formats the programs read and write: those of Tk itself
#	(PNG, GIF, PPM/PGM) and, when the Img package is installed, its
#	formats, each loaded only when a file needs it. Sourced by
#	programs.tcl.

namespace eval ::zubphoto::formats {
    # Photo format name, the package that adds it (none: Tk's own), the
    # file extensions that name it (the first is the one to give a new
    # file) and what people call it. Each is read and written.
    variable table {
        png  {}        {.png}                  PNG
        gif  {}        {.gif}                  GIF
        ppm  {}        {.ppm .pnm .pgm}        PPM/PGM
        jpeg img::jpeg {.jpg .jpeg .jpe .jfif} JPEG
        bmp  img::bmp  {.bmp}                  BMP
        tiff img::tiff {.tif .tiff}            TIFF
        tga  img::tga  {.tga}                  Targa
        ico  img::ico  {.ico}                  {Windows icon}
        pcx  img::pcx  {.pcx}                  PCX
        sgi  img::sgi  {.sgi .rgb .rgba .bw}   SGI
        sun  img::sun  {.ras .sun}             {Sun raster}
        xbm  img::xbm  {.xbm}                  XBM
        xpm  img::xpm  {.xpm}                  XPM
    }
    variable install "Debian: apt-get install libtk-img"

    # Extensions that name a format Tk reads but writes otherwise: Tk
    # writes PGM only as colour PPM, which a .pgm name would misdescribe.
    variable readOnlyExtensions {.pgm}

    # Formats whose writers keep no transparency at all: a result with some
    # is written opaque.
    variable opaqueFormats {jpeg bmp tiff ico pcx ppm}

    # The recompression of Tk's PNG files (which are unfiltered, nearly
    # twice as large as they need be for photos): zlib level 7, near the
    # size of the best at a fraction of its time. optipng changes no pixel;
    # it may also reduce the colour type and bit depth (a drawing of few
    # colours to a palette), but not across the line between gray and
    # colour: Tk reads a gray file into a photo marked as never having had
    # colour, which it then writes as gray, unlike the photo written.
    variable pngRecompression {optipng -quiet -zc7 -zm8 -zs0}
    # Filters by what the file became: one trial of adaptive filtering for
    # true colour and gray; for a palette also none, where prediction
    # mostly scrambles the indexes.
    variable pngFilters {-f5}
    variable pngPaletteFilters {-f0}
}

proc ::zubphoto::formats::names {} {
    variable table
    lmap {name package extensions description} $table {set name}
}

proc ::zubphoto::formats::field {name field} {
    variable table
    foreach {entry package extensions description} $table {
        if {$entry eq $name} {
            return [set $field]
        }
    }
    return -code error -errorcode [list ZUBPHOTO FORMAT UNKNOWN $name] \
        "unknown image format \"$name\": use one of [join [names] {, }]"
}

proc ::zubphoto::formats::package {name} {field $name package}
proc ::zubphoto::formats::extensions {name} {field $name extensions}
proc ::zubphoto::formats::description {name} {field $name description}

# The format that a file name's extension names, in any letter case, or ""
# when no format has that extension.
proc ::zubphoto::formats::byExtension {file} {
    variable table
    set extension [string tolower [file extension $file]]
    foreach {name package extensions description} $table {
        if {$extension in $extensions} {
            return $name
        }
    }
    return ""
}

# The format in which to write a file of this name, or "" when its
# extension names no format. Fails for a name that the written bytes would
# belie.
proc ::zubphoto::formats::forWriting {file} {
    variable readOnlyExtensions
    set extension [string tolower [file extension $file]]
    if {$extension in $readOnlyExtensions} {
        return -code error -errorcode [list ZUBPHOTO FORMAT READONLY $extension] \
            "$extension files are read but not written (Tk writes them as colour PPM): use .ppm or .png"
    }
    byExtension $file
}

# The format of a file by its first bytes, or "" when they say nothing known
# (Targa files carry no mark at their start). ASCII PPM and PGM, which Tk
# does not read, count as ppmAscii, which Img's ppm reads.
proc ::zubphoto::formats::sniff {file} {
    if {[catch {open $file rb} channel]} {
        return ""
    }
    set head [read $channel 16]
    close $channel
    set space "\[ \t\r\n\]"
    foreach {pattern name} [list \
        "\x89PNG\r\n\x1a\n*"         png \
        "GIF8*"                      gif \
        "P\[56\]$space*"             ppm \
        "P\[23\]$space*"             ppmAscii \
        "\xff\xd8\xff*"              jpeg \
        "BM*"                        bmp \
        "II\\*\x00*"                 tiff \
        "MM\x00\\**"                 tiff \
        "\x00\x00\x01\x00*"          ico \
        "\x0a\[\x00-\x05\]\x01*"      pcx \
        "\x01\xda*"                  sgi \
        "\x59\xa6\x6a\x95*"          sun \
        "/\\* XPM \\*/*"             xpm \
        "#define *"                  xbm \
    ] {
        if {[string match $pattern $head]} {
            return $name
        }
    }
    return ""
}

# Whether the format can be had here: Tk's own always, Img's when the Img
# package is installed. Loads nothing.
proc ::zubphoto::formats::available {name} {
    set package [package $name]
    if {$package eq ""} {
        return 1
    }
    # Package indexes are read only when a package is first looked for.
    if {[llength [::package versions $package]] == 0} {
        catch {::package require zubphoto-no-such-package}
    }
    expr {[llength [::package versions $package]] > 0}
}

# Makes the format usable in this interpreter: loads its Img package if it
# has one. Fails with a message that names the format and says how to add
# it when Img is missing; verb is what was to be done ("reading",
# "writing").
proc ::zubphoto::formats::require {name {verb using}} {
    variable install
    set package [package $name]
    if {$package eq ""} {
        return
    }
    if {[catch {::package require $package}]} {
        return -code error -errorcode [list ZUBPHOTO FORMAT MISSING $name] \
            "$verb [description $name] images needs the Img package, which is not installed ($install)"
    }
}

# Makes a file readable: the format its bytes show, else the one its
# extension names. Returns the -format value to read it with, or "" to let
# Tk recognise it among the formats loaded.
proc ::zubphoto::formats::prepareRead {file} {
    variable install
    set name [sniff $file]
    if {$name eq "ppmAscii"} {
        if {[catch {::package require img::ppm}]} {
            return -code error -errorcode [list ZUBPHOTO FORMAT MISSING ppm] \
                "reading ASCII PPM/PGM images needs the Img package, which is not installed ($install)"
        }
        return ppm
    }
    if {$name eq ""} {
        set name [byExtension $file]
    }
    if {$name eq ""} {
        return ""
    }
    require $name reading
    return $name
}

# The -format value that writes the format, with a JPEG quality (1-100)
# when one is given.
proc ::zubphoto::formats::writeFormat {name {quality {}}} {
    require $name writing
    if {$name eq "jpeg" && $quality ne ""} {
        return [list jpeg -quality $quality]
    }
    # Img writes TIFF uncompressed unless asked.
    if {$name eq "tiff"} {
        return {tiff -compression deflate}
    }
    return $name
}

# Whether a file of the format keeps no transparency.
proc ::zubphoto::formats::isOpaque {name} {
    variable opaqueFormats
    expr {$name in $opaqueFormats}
}

# The colour type of a PNG file, from its header.
proc ::zubphoto::formats::pngColourType {file} {
    set channel [open $file rb]
    try {
        binary scan [read $channel 26] x25cu colourType
    } finally {
        close $channel
    }
    return $colourType
}

# Whether PNG files of the colour type are read as photos without colour.
proc ::zubphoto::formats::isGrayPng {colourType} {
    expr {$colourType in {0 4}}
}

# Brings a file just written in the format to its final bytes: a PNG file
# recompressed where optipng is installed, others left as they are. A
# reduced trial is made beside the file and taken only where it reads back
# on the same side of gray and colour; otherwise the file is recompressed
# in its own colour type.
proc ::zubphoto::formats::finishFile {file name} {
    variable pngRecompression
    variable pngFilters
    variable pngPaletteFilters
    if {$name ne "png" || [auto_execok [lindex $pngRecompression 0]] eq ""} {
        return
    }
    # optipng keeps a backup of any file it writes over: its outputs get
    # names of their own, beside one reserved here.
    close [file tempfile reserved [file join [file dirname $file] .zubphoto-trial.png]]
    set trial [file rootname $reserved]-reduced.png
    set refiltered [file rootname $reserved]-refiltered.png
    try {
        exec -ignorestderr {*}$pngRecompression {*}$pngFilters -out $trial -- $file
        set written [pngColourType $file]
        set reduced [pngColourType $trial]
        set chosen $trial
        if {[isGrayPng $reduced] != [isGrayPng $written]} {
            exec -ignorestderr {*}$pngRecompression -nx {*}$pngFilters -out $refiltered -- $file
            set chosen $refiltered
        } elseif {$reduced == 3} {
            exec -ignorestderr {*}$pngRecompression -nx {*}$pngPaletteFilters -out $refiltered -- $trial
            if {[file size $refiltered] < [file size $trial]} {
                set chosen $refiltered
            }
        }
        file rename -force -- $chosen $file
    } finally {
        file delete -force -- $reserved $trial $refiltered
    }
}

# File-dialog types of the formats that can be had here: all images first,
# then one entry a format, then all files.
proc ::zubphoto::formats::fileTypes {} {
    variable table
    set all {}
    set each {}
    foreach {name package extensions description} $table {
        if {![available $name]} {
            continue
        }
        lappend all {*}$extensions
        lappend each [list $description $extensions]
    }
    list [list Images $all] {*}$each [list {All files} *]
}

# Writes the photo into file in the format (JPEG at the quality, when one
# is given) under a hidden name beside it, renamed into place, so that the
# file is either the whole new image or as it was. XBM and XPM files carry
# their file's name inside: they are written under the file's own name, in
# a hidden folder beside it (which costs more, in a folder that many
# processes write into). A finishing command, when given, is called with
# the partial file's name before it is renamed. Fails with the reason
# alone, in the user's terms.
proc ::zubphoto::formats::writeFile {photo file format {quality {}} {finishing {}}} {
    set folder [file dirname $file]
    if {![file isdirectory $folder]} {
        return -code error "there is no folder \"$folder\""
    }
    if {[file isdirectory $file]} {
        return -code error "a folder of that name is in the way"
    }
    # The partial file, and what to remove when it is not renamed: the file
    # itself or its hidden folder.
    if {$format in {xbm xpm}} {
        set leftover [file join $folder .zubphoto-[pid]]
        set partial [file join $leftover [file tail $file]]
    } else {
        # Under the file's name where that leaves the partial's name within
        # the 255 bytes a name may have, so that a long name can be written.
        set name .[file tail $file].zubphoto-[pid]
        if {[string length [encoding convertto utf-8 $name]] > 255} {
            set name .zubphoto-[pid].partial
        }
        set partial [file join $folder $name]
        set leftover $partial
    }
    try {
        file mkdir [file dirname $partial]
        $photo write $partial -format [writeFormat $format $quality]
        finishFile $partial $format
        if {$finishing ne ""} {
            {*}$finishing $partial
        }
        file rename -force -- $partial $file
    } on error {message options} {
        set code [dict get $options -errorcode]
        if {[lrange $code 0 3] eq {TK IMAGE GIF COLORFUL}} {
            return -code error "the image has more than 256 colours, more than GIF can keep; write PNG (.png) instead"
        }
        # The system's own reason, or the codec's.
        if {[lindex $code 0] eq "POSIX"} {
            set message [lindex $code 2]
        }
        return -code error [string map [list $partial $file] $message]
    } finally {
        # A partial file that cannot be removed is no reason to hide why
        # the write failed.
        catch {file delete -force -- $leftover}
    }
}
