# formats.tcl --
#
#	The image file formats the programs read and write: those of Tk itself
#	(PNG, GIF, PPM/PGM), when the Img package is installed its formats, and
#	the package's own BMP, WebP, HEIC and AVIF formats where they were
#	built, each loaded only when a file needs it. Sourced by programs.tcl.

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
        webp zubphoto::webp {.webp}            WebP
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
    # it also reduces the colour type and bit depth where the pixels allow:
    # a drawing of few colours to a palette, a gray result (which Tk writes
    # as colour once any colour was put into the photo) to gray, with its
    # alpha where it has some. Tk reads such a file into a photo marked as
    # never having had colour; the mark changes no pixel and, for gray
    # pixels, nothing Tk shows: only its own writers then write gray too.
    variable pngRecompression {optipng -zc7 -zm8 -zs0}
    # Filters by what the file became: one trial of adaptive filtering for
    # true colour and gray; for a palette also none, where prediction
    # mostly scrambles the indexes.
    variable pngFilters {-f5}
    variable pngPaletteFilters {-f0}
}

# Readers of the package's own that read a format's files in place of
# Img's where their package is at hand (ZUBPhoto builds and installs them):
# the photo format's name, the format it reads and its package. Img's
# format still writes such files.
namespace eval ::zubphoto::formats {
    variable ownReaders {
        zubbmp bmp zubphoto::bmp
    }
}

# The photo format of the package's own that reads the format, loaded, or
# "" when it has none or its package is not at hand.
proc ::zubphoto::formats::ownReader {name} {
    variable ownReaders
    foreach {reader format package} $ownReaders {
        if {$format eq $name && ![catch {::package require $package}]} {
            return $reader
        }
    }
    return ""
}

# The format that a reader of the package's own reads, or name itself.
proc ::zubphoto::formats::readerFormat {name} {
    variable ownReaders
    foreach {reader format package} $ownReaders {
        if {$reader eq $name} {
            return $format
        }
    }
    return $name
}

# Whether a reader of the package's own reads the format here. Loads
# nothing.
proc ::zubphoto::formats::hasOwnReader {name} {
    variable ownReaders
    foreach {reader format package} $ownReaders {
        if {$format eq $name && [llength [::package versions $package]] > 0} {
            return 1
        }
    }
    return 0
}

# HEIC and AVIF, by the zubphoto::heif package (ZUBPhoto's own, built
# where libheif is found), whose photo formats have names of their own.
# Their Exif orientation is not applied: libheif shows the image upright by
# the file's own turns and mirrors.
namespace eval ::zubphoto::formats {
    lappend table \
        heic zubphoto::heif {.heic .heif .hif} HEIC \
        avif zubphoto::heif {.avif}            AVIF
}

# What a file of a HEIF family needs read whole for its size: the boxes
# that declare it may lie anywhere, the pixels before them.
proc ::zubphoto::formats::withWholeHeif {channel head} {
    if {[sniffBytes $head] ni {heic avif}} {
        return $head
    }
    seek $channel 0
    read $channel
}

# The first bytes of a whole file's bytes that its size is read from: all
# of a HEIF file's.
proc ::zubphoto::formats::headOf {bytes} {
    if {[sniffBytes [string range $bytes 0 63]] in {heic avif}} {
        return $bytes
    }
    string range $bytes 0 262143
}

# The family of a HEIF file by its file type box: AVIF where a brand says
# so, HEIC (HEVC) for the other brands of still images; "" for none.
proc ::zubphoto::formats::heifFamily {head} {
    if {[binary scan $head Iua4 boxSize type] != 2 || $type ne "ftyp"} {
        return ""
    }
    set brands {}
    for {set at 8} {$at + 4 <= min($boxSize, [string length $head])} {incr at 4} {
        lappend brands [string range $head $at [expr {$at + 3}]]
    }
    if {"avif" in $brands || "avis" in $brands} {
        return avif
    }
    foreach brand {heic heix heim heis hevc hevx mif1 msf1} {
        if {$brand in $brands} {
            return heic
        }
    }
    return ""
}

# The size of a HEIC or AVIF file's primary image, as shown, where the
# whole file is at hand.
proc ::zubphoto::formats::heifSize {bytes} {
    if {[catch {::package require zubphoto::heif}]
            || [catch {::zubphoto::heif::describe $bytes} described]} {
        return ""
    }
    list [dict get $described width] [dict get $described height]
}

# How many images a HEIC or AVIF file holds, the primary one among them; 1
# where that cannot be told.
proc ::zubphoto::formats::heifImages {file} {
    if {[catch {
        ::package require zubphoto::heif
        set channel [open $file rb]
        set bytes [read $channel]
        close $channel
        dict get [::zubphoto::heif::describe $bytes] images
    } images]} {
        return 1
    }
    return $images
}

proc ::zubphoto::formats::names {} {
    variable table
    lmap {name package extensions description} $table {set name}
}

proc ::zubphoto::formats::field {name field} {
    variable table
    variable photoFormats
    set name [readerFormat $name]
    # A photo format of another name stands for its entry.
    foreach {entry photo} $photoFormats {
        if {$photo eq $name} {
            set name $entry
        }
    }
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
    set head [read $channel 64]
    close $channel
    sniffBytes $head
}

proc ::zubphoto::formats::sniffBytes {head} {
    set family [heifFamily $head]
    if {$family ne ""} {
        return $family
    }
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
        "RIFF????WEBP*"              webp \
    ] {
        if {[string match $pattern $head]} {
            return $name
        }
    }
    return ""
}

# The width and height that the first bytes of an image in the format
# declare, before any is decoded; "" where the format or the bytes give
# none.
proc ::zubphoto::formats::declaredSize {format head} {
    switch -- $format {
        png {
            if {[binary scan $head x12a4IuIu chunk width height] == 3 && $chunk eq "IHDR"} {
                return [list $width $height]
            }
        }
        gif {
            if {[binary scan $head x6susu width height] == 2} {
                return [list $width $height]
            }
        }
        bmp {
            # The OS/2 core header's sides are 16 bits, unsigned.
            if {[binary scan $head x14iususu headerSize width height] == 3
                    && $headerSize == 12} {
                return [list $width $height]
            }
            if {[binary scan $head x18iuiu width height] == 2} {
                # A negative height says the rows run downwards.
                return [list $width [expr {abs(($height ^ 0x80000000) - 0x80000000)}]]
            }
        }
        ppm {
            if {[regexp {^P[1-6](?:\s|#[^\n]*\n)+([0-9]+)(?:\s|#[^\n]*\n)+([0-9]+)} $head -> width height]} {
                return [list [scan $width %lld] [scan $height %lld]]
            }
        }
        jpeg {
            return [jpegFrameSize $head]
        }
        tiff {
            return [tiffSize $head]
        }
        tga {
            if {[binary scan $head x12susu width height] == 2} {
                return [list $width $height]
            }
        }
        pcx {
            if {[binary scan $head x4susususu xmin ymin xmax ymax] == 4
                    && $xmax >= $xmin && $ymax >= $ymin} {
                return [list [expr {$xmax - $xmin + 1}] [expr {$ymax - $ymin + 1}]]
            }
        }
        sgi {
            if {[binary scan $head x6SuSu width height] == 2} {
                return [list $width $height]
            }
        }
        sun {
            if {[binary scan $head x4IuIu width height] == 2} {
                return [list $width $height]
            }
        }
        xbm {
            if {[regexp {#define[ \t]+\S*_width[ \t]+([0-9]+)} $head -> width]
                    && [regexp {#define[ \t]+\S*_height[ \t]+([0-9]+)} $head -> height]} {
                return [list [scan $width %lld] [scan $height %lld]]
            }
        }
        xpm {
            # The first string of the array, past any comments, holds
            # "width height colours characters-per-pixel".
            set comment {/\*[^*]*\*+(?:[^/*][^*]*\*+)*/}
            set pattern [string map [list COMMENT $comment] {\{(?:\s|COMMENT)*"\s*([0-9]+)\s+([0-9]+)}]
            if {[regexp $pattern $head -> width height]} {
                return [list [scan $width %lld] [scan $height %lld]]
            }
        }
        ico {
            # An icon holds at most 256 x 256 pixels: nothing to refuse.
        }
        webp {
            return [webpSize $head]
        }
        heic - avif {
            return [heifSize $head]
        }
    }
    return ""
}

# A TIFF's size from its first image directory's ImageWidth (256) and
# ImageLength (257), each SHORT (3) or LONG (4), in the file's byte order.
proc ::zubphoto::formats::tiffSize {head} {
    if {[string match II* $head]} {
        lassign {su iu} short long
    } else {
        lassign {Su Iu} short long
    }
    if {[binary scan $head x4$long directory] != 1
            || [binary scan $head x${directory}$short count] != 1} {
        return ""
    }
    set sizes {}
    for {set entry 0} {$entry < $count} {incr entry} {
        set at [expr {$directory + 2 + 12 * $entry}]
        if {[binary scan $head x${at}${short}${short} tag type] != 2} {
            break
        }
        set kind [expr {$type == 3 ? $short : $long}]
        if {$tag in {256 257} && $type in {3 4}
                && [binary scan $head x[expr {$at + 8}]$kind value] == 1} {
            dict set sizes $tag $value
        }
    }
    if {[dict size $sizes] == 2} {
        return [list [dict get $sizes 256] [dict get $sizes 257]]
    }
    return ""
}

# The first bytes of a file, and for a TIFF whose first directory lies
# past them (writers put it after the pixels), that directory moved in
# behind the header, where tiffSize reads it.
proc ::zubphoto::formats::withTiffDirectory {channel head} {
    if {[sniffBytes [string range $head 0 15]] ne "tiff"} {
        return $head
    }
    set long [expr {[string match II* $head] ? "i" : "I"}]
    if {[binary scan $head x4${long}u directory] != 1
            || $directory + 4096 <= [string length $head]} {
        return $head
    }
    seek $channel $directory
    return [string range $head 0 3][binary format $long 8][read $channel 4096]
}

# A JPEG's size from its frame header (SOF0 to SOF15 but DHT, JPG and
# DAC), found by walking the segments before it.
proc ::zubphoto::formats::jpegFrameSize {head} {
    set at 2
    while {[binary scan $head x${at}cucuSu mark marker length] == 3 && $mark == 0xff} {
        if {$marker >= 0xc0 && $marker <= 0xcf && $marker ni {0xc4 0xc8 0xcc}} {
            if {[binary scan $head x[expr {$at + 5}]SuSu height width] == 2} {
                return [list $width $height]
            }
            break
        }
        incr at [expr {2 + $length}]
    }
    return ""
}

# Whether a JPEG's last bytes hold its end marker (padding after it
# aside): without it the file was cut short, and the decoder would fill
# the rows it lacks with gray without a word.
proc ::zubphoto::formats::jpegEnded {tail} {
    string match "*\xff\xd9" [string trimright $tail "\x00\r\n\t "]
}

# Whether the format can be had here: Tk's own always, Img's when the Img
# package is installed or a reader of the package's own reads it. Loads
# nothing.
proc ::zubphoto::formats::available {name} {
    set package [package $name]
    if {$package eq ""} {
        return 1
    }
    # Package indexes are read only when a package is first looked for.
    if {[llength [::package versions $package]] == 0} {
        catch {::package require zubphoto-no-such-package}
    }
    expr {[llength [::package versions $package]] > 0 || [hasOwnReader $name]}
}

# Makes the format usable in this interpreter: loads its Img package if it
# has one. Fails with a message that names the format and says how to add
# it when Img is missing; verb is what was to be done ("reading",
# "writing").
proc ::zubphoto::formats::require {name {verb using}} {
    set package [package $name]
    if {$package eq ""} {
        return
    }
    if {[catch {::package require $package}]} {
        return -code error -errorcode [list ZUBPHOTO FORMAT MISSING $name] \
            "$verb [description $name] images needs [packageNeed $package]"
    }
}

# Makes a file readable: the format its bytes show, else the one its
# extension names. Returns the format's name (photoFormat gives the -format
# value to read it with), or "" to let Tk recognise it among the formats
# loaded.
proc ::zubphoto::formats::prepareRead {file} {
    set name [sniff $file]
    if {$name eq ""} {
        set name [byExtension $file]
    }
    if {$name eq ""} {
        return ""
    }
    prepareFormat $name
}

# Makes a format that sniff or byExtension named readable; returns its
# name as prepareRead does. ASCII PPM and PGM, which Tk does not read, are
# read by Img's ppm.
proc ::zubphoto::formats::prepareFormat {name} {
    variable install
    if {$name eq "ppmAscii"} {
        if {[catch {::package require img::ppm}]} {
            return -code error -errorcode [list ZUBPHOTO FORMAT MISSING ppm] \
                "reading ASCII PPM/PGM images needs the Img package, which is not installed ($install)"
        }
        return ppm
    }
    set own [ownReader $name]
    if {$own ne ""} {
        return $own
    }
    require $name reading
    return $name
}

# The -format value that writes the format, with a JPEG or WebP quality
# (1-100) when one is given; a WebP quality of "lossless" writes it so.
proc ::zubphoto::formats::writeFormat {name {quality {}}} {
    require $name writing
    if {$name eq "jpeg" && $quality ne ""} {
        return [list jpeg -quality $quality]
    }
    if {$name eq "webp"} {
        return [webpWriteFormat $quality]
    }
    # Img writes TIFF uncompressed unless asked.
    if {$name eq "tiff"} {
        return {tiff -compression deflate}
    }
    photoFormat $name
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

# A PNG's bytes recompressed by optipng. A file reduced to a palette is
# tried again without filtering, which may suit its indexes better.
# optipng reads and writes files of a folder of this process's own, which
# no other user can enter, under names of their own (it keeps a backup of
# any file it writes over); what it wrote is taken only when it is whole.
proc ::zubphoto::formats::recompressPng {bytes} {
    variable pngRecompression
    variable pngFilters
    variable pngPaletteFilters
    variable partials
    set folder [privateFolder]
    set encoded [file join $folder encoded.png]
    set reduced [file join $folder reduced.png]
    set refiltered [file join $folder refiltered.png]
    # A signal's handler removes them too, before the folder, which is on
    # its list already.
    set trials [list $encoded $reduced $refiltered $folder]
    set partials [linsert $partials [lsearch -exact $partials $folder] {*}[lrange $trials 0 end-1]]
    try {
        writeBytes [open $encoded {WRONLY CREAT EXCL} 0600] $bytes
        runOptipng {*}$pngFilters -out $reduced -- $encoded
        set chosen [wholePng $reduced]
        if {[pngColourType $reduced] == 3} {
            runOptipng -nx {*}$pngPaletteFilters -out $refiltered -- $reduced
            set other [wholePng $refiltered]
            if {[string length $other] < [string length $chosen]} {
                set chosen $other
            }
        }
        return $chosen
    } finally {
        file delete -force -- {*}$trials
        set partials [lmap partial $partials {
            if {$partial in $trials} continue
            set partial
        }]
    }
}

# Runs optipng, failing with the error it reports (it says nothing of it
# when asked to be quiet).
proc ::zubphoto::formats::runOptipng {args} {
    variable pngRecompression
    if {[catch {exec {*}$pngRecompression {*}$args 2>@1} output]} {
        set reason [lsearch -inline -glob [split $output \n] {Error: *}]
        if {$reason eq ""} {
            set reason [lindex [split [string trim $output] \n] end]
        }
        return -code error "optipng failed: [regsub {^Error: } $reason {}]"
    }
}

# A folder of this process's own (mode 0700, under a name no other user
# can foresee) in the temporary folder, on the list of partial files (the
# caller takes it off once it is removed).
proc ::zubphoto::formats::privateFolder {} {
    variable partials
    # Tcl 9 makes one itself.
    if {![catch {file tempdir} folder]} {
        lappend partials $folder
        return $folder
    }
    # Tcl 8 makes a file under a name of its choosing; the folder is made
    # beside it, on the list before it is made, and taken only as this
    # process's own, empty, once closed to others.
    close [file tempfile reserved]
    set folder $reserved.d
    lappend partials $folder $reserved
    try {
        file mkdir $folder
        file lstat $reserved mine
        file lstat $folder made
        if {$made(type) ne "directory" || $made(uid) != $mine(uid)} {
            return -code error "cannot make a temporary folder: \"$folder\" is another's"
        }
        file attributes $folder -permissions 0700
        set inside [concat [glob -nocomplain -tails -directory $folder *] \
            [glob -nocomplain -tails -directory $folder -types hidden *]]
        if {[llength [lsearch -all -inline -not -regexp $inside {^\.\.?$}]] > 0} {
            return -code error "cannot make a temporary folder: \"$folder\" is not empty"
        }
    } on error {message options} {
        catch {file delete -- $folder}
        set partials [lsearch -all -inline -exact -not $partials $folder]
        return -options $options $message
    } finally {
        file delete -- $reserved
        set partials [lsearch -all -inline -exact -not $partials $reserved]
    }
    return $folder
}

# The bytes of a PNG file that a program wrote, once they are seen to be
# whole: the signature, then chunks whose lengths and checksums hold, up to
# IEND at the very end.
proc ::zubphoto::formats::wholePng {file} {
    set channel [open $file rb]
    set bytes [read $channel]
    close $channel
    set at 8
    set ended 0
    if {[string range $bytes 0 7] eq "\x89PNG\r\n\x1a\n"} {
        while {!$ended && [binary scan $bytes x${at}Iua4 length type] == 2
                && $at + 12 + $length <= [string length $bytes]} {
            set body [string range $bytes [expr {$at + 4}] [expr {$at + 7 + $length}]]
            binary scan $bytes x[expr {$at + 8 + $length}]Iu crc
            if {[zlib crc32 $body] != $crc} {
                break
            }
            set ended [expr {$type eq "IEND"}]
            incr at [expr {12 + $length}]
        }
    }
    if {!$ended || $at != [string length $bytes]} {
        return -code error "optipng left an incomplete PNG file, as it does without a word when its disk is full"
    }
    return $bytes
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

# Partial files being written now, which a signal's handler removes
# before the process ends.
namespace eval ::zubphoto::formats {
    variable partials {}
}

proc ::zubphoto::formats::removePartials {} {
    variable partials
    foreach partial $partials {
        catch {file delete -- $partial}
    }
    set partials {}
}

# The bytes of the photo in the format (JPEG at the quality, when one is
# given), encoded whole in memory, so that a failure to encode writes
# nothing. XBM and XPM carry a name inside, which Img takes from the file's
# name up to its first dot; as data they are named InlineData.
proc ::zubphoto::formats::encode {photo file format {quality {}}} {
    set data [$photo data -format [writeFormat $format $quality]]
    if {$format ni {xbm xpm}} {
        # Tk's own writers give the bytes; Img's give them in base64 (Img 1)
        # or as they are (Img 2).
        if {[sniffBytes [string range $data 0 15]] eq $format
                || [catch {binary decode base64 -strict [regsub -all {\s} $data {}]} bytes]} {
            return $data
        }
        return $bytes
    }
    set name [lindex [split [file tail $file] .] 0]
    if {$file eq "-" || $name eq ""} {
        set name image
    }
    set body [string first "\{" $data]
    set head [string map [list InlineData $name] [string range $data 0 $body-1]]
    encoding convertto utf-8 $head[string range $data $body end]
}

# The file a path names once its symbolic links are followed; a link that
# leads nowhere names the file it would make.
proc ::zubphoto::formats::followLinks {file} {
    for {set hops 0} {![catch {file type $file} type] && $type eq "link"} {incr hops} {
        if {$hops == 40} {
            return -code error "too many levels of symbolic links"
        }
        set file [file join [file dirname $file] [file readlink $file]]
    }
    return $file
}

# Writes the bytes into an open channel, which is closed; a failure of the
# writing or the closing is the system's reason.
proc ::zubphoto::formats::writeBytes {channel bytes} {
    try {
        fconfigure $channel -translation binary
        puts -nonewline $channel $bytes
        flush $channel
    } on error {message options} {
        catch {close $channel}
        return -options $options $message
    } 
    close $channel
}

# Whether files of the format have a finishing step of their own here: a
# PNG is recompressed where optipng is installed.
proc ::zubphoto::formats::hasFinishing {name} {
    variable pngRecompression
    expr {$name eq "png" && [auto_execok [lindex $pngRecompression 0]] ne ""}
}

# The encoded bytes brought to the bytes to write: by the format's own
# finishing step (a PNG recompressed), then by the caller's when given
# (the source's metadata put in, say), a command to which the bytes are
# appended and which returns new ones. All in memory, before the output is
# touched, so that a step that fails leaves it as it was.
proc ::zubphoto::formats::finishedBytes {bytes format finishing} {
    if {[hasFinishing $format]} {
        set bytes [recompressPng $bytes]
    }
    if {$finishing ne ""} {
        set bytes [{*}$finishing $bytes]
    }
    return $bytes
}

# A file's permission bits as a number: Tcl 8 writes them 00644, Tcl 9
# 0o644.
proc ::zubphoto::formats::permissionBits {file} {
    scan [regsub {^0o} [file attributes $file -permissions] 0] %o
}

# Writes the photo into file in the format (JPEG at the quality, when one
# is given), as cp would write into what file is. A missing or regular file
# is written under a hidden name beside it and renamed into place, so that
# it is either the whole new image or as it was; an existing file keeps
# its permissions, and its owner where this process may keep it. A file
# with other hard links is replaced all the same, leaving them the old
# image: writing into its own bytes would destroy the only image there is
# when the write fails. A symbolic link is followed and its target written
# so. A device, FIFO or socket, and "-" (standard output), are written into
# directly, the image encoded whole first. A file without write
# permission is refused, for root too. The finishing steps (see
# finishedBytes) run on the encoded bytes before any is written. Fails
# with the reason alone, in the user's terms.
proc ::zubphoto::formats::writeFile {photo file format {quality {}} {finishing {}}} {
    variable partials
    if {$file ne "-"} {
        set file [followLinks $file]
        if {[file isdirectory $file]} {
            return -code error "a folder of that name is in the way"
        }
        set folder [file dirname $file]
        if {![file isdirectory $folder]} {
            return -code error "there is no folder \"$folder\""
        }
    }
    try {
        set bytes [encode $photo $file $format $quality]
    } trap {TK IMAGE GIF COLORFUL} {} {
        return -code error "the image has more than 256 colours, more than GIF can keep; write PNG (.png) instead"
    }
    try {
        set bytes [finishedBytes $bytes $format $finishing]
        if {$file eq "-"} {
            writeBytes stdout $bytes
            return
        }
        set exists [file exists $file]
        if {$exists && [file type $file] ne "file"} {
            writeBytes [open $file {WRONLY}] $bytes
            return
        }
        if {$exists && (![file writable $file]
                || ([permissionBits $file] & 0o222) == 0)} {
            return -code error "the file is read-only"
        }
        # Under the file's name where that leaves the partial's name within
        # the 255 bytes a name may have, so that a long name can be written.
        set name .[file tail $file].zubphoto-[pid]
        if {[string length [encoding convertto utf-8 $name]] > 255} {
            set name .zubphoto-[pid].partial
        }
        set partial [file join $folder $name]
        lappend partials $partial
        try {
            writeBytes [open $partial {WRONLY CREAT EXCL}] $bytes
            if {$exists} {
                file attributes $partial -permissions [file attributes $file -permissions]
                catch {file attributes $partial -owner [file attributes $file -owner] \
                    -group [file attributes $file -group]}
            }
            file rename -force -- $partial $file
        } finally {
            # A partial file that cannot be removed is no reason to hide
            # why the write failed.
            catch {file delete -force -- $partial}
            set partials [lsearch -all -inline -exact -not $partials $partial]
        }
    } on error {message options} {
        # The system's own reason, in the user's terms.
        set code [dict get $options -errorcode]
        if {[lindex $code 0] eq "POSIX"} {
            set message [lindex $code 2]
        }
        if {[info exists partial]} {
            set message [string map [list $partial $file] $message]
        }
        return -code error $message
    }
}

# The formats of the package's own: the Tk photo format of each, where its
# name is not the table's (formats of one name would each answer to the
# other's -format), and why each may be missing.
namespace eval ::zubphoto::formats {
    variable photoFormats {webp zubwebp heic zubheic avif zubavif}
    variable packageNeeds {
        zubphoto::webp {the zubphoto::webp package, which is built only where libwebp is (Debian: apt-get install libwebp-dev, then build ZUBPhoto again)}
        zubphoto::heif {ZUBPhoto's zubphoto::heif package, which is not installed (it is built where libheif is found; Debian: apt-get install libheif-dev, then build ZUBPhoto again)}
    }
}

# The -format value that reads the format of the table's name.
proc ::zubphoto::formats::photoFormat {name} {
    variable photoFormats
    if {[dict exists $photoFormats $name]} {
        return [dict get $photoFormats $name]
    }
    return $name
}

# A photo format's message without the format's name before it, which
# means nothing to the user: the message names the kind of file itself.
proc ::zubphoto::formats::inUserTerms {message} {
    regsub {^zub[a-z]+: } $message {}
}

# What a format's package is and how to add it, for the message that it is
# missing: Img unless the package says otherwise.
proc ::zubphoto::formats::packageNeed {package} {
    variable packageNeeds
    variable install
    if {[dict exists $packageNeeds $package]} {
        return [dict get $packageNeeds $package]
    }
    return "the Img package, which is not installed ($install)"
}

proc ::zubphoto::formats::webpWriteFormat {quality} {
    if {$quality eq "lossless"} {
        return {zubwebp -lossless 1}
    }
    if {$quality ne ""} {
        return [list zubwebp -quality $quality]
    }
    return zubwebp
}

# A WebP's size from its first chunk: the canvas of an extended file
# (VP8X, 24-bit sides less one), the frame of a lossy one (VP8, 14-bit
# sides after the start code) or of a lossless one (VP8L, 14-bit sides
# less one after its signature).
proc ::zubphoto::formats::webpSize {head} {
    binary scan $head x12a4 chunk
    switch -- $chunk {
        VP8X {
            if {[binary scan $head x24cu3cu3 wide high] == 2} {
                lassign $wide w0 w1 w2
                lassign $high h0 h1 h2
                return [list [expr {($w0 | $w1 << 8 | $w2 << 16) + 1}] \
                    [expr {($h0 | $h1 << 8 | $h2 << 16) + 1}]]
            }
        }
        {VP8 } {
            if {[binary scan $head x23a3susu code width height] == 3 && $code eq "\x9d\x01\x2a"} {
                return [list [expr {$width & 0x3fff}] [expr {$height & 0x3fff}]]
            }
        }
        VP8L {
            if {[binary scan $head x20cuiu signature bits] == 2 && $signature == 0x2f} {
                return [list [expr {($bits & 0x3fff) + 1}] [expr {(($bits >> 14) & 0x3fff) + 1}]]
            }
        }
    }
    return ""
}
