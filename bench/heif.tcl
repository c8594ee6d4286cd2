# heif.tcl --
#
#	HEIC and AVIF files read and written by the zubheic and zubavif
#	formats against libvips (its vips program) on the same files, in files
#	per second: a smooth photo-like image (ImageMagick's plasma, seeded)
#	written by libvips at quality 50, read into a photo against
#	"vips avg" (which decodes the whole image), and a photo written at
#	quality 50 against "vips copy" from an uncompressed .v file, both with
#	libheif's encoders at the same settings (4:2:0; aom at speed 6, which
#	libvips takes as effort 3). libvips runs as a process each time: the
#	time of "vips avg" on a one-pixel file is given beside, for what
#	starting it costs, and the ratios once more with it taken off. Runs interleaved, medians of several each. Also says
#	whether each file reads as the very pixels libvips decodes.
#
#	tclsh heif.tcl ?runs? ?width? ?height?   (TCLLIBPATH finds the package;
#	vips and convert on PATH)

package require Tk
package require zubphoto::heif
wm withdraw .

set runs [expr {[llength $argv] > 0 ? [lindex $argv 0] : 5}]
set width [expr {[llength $argv] > 1 ? [lindex $argv 1] : 2000}]
set height [expr {[llength $argv] > 2 ? [lindex $argv 2] : 1500}]

set folder [file join [expr {[info exists env(TMPDIR)] ? $env(TMPDIR) : "/tmp"}] \
    zubphoto-heif-bench-[pid]]
file mkdir $folder
set png [file join $folder source.png]
exec convert -seed 7 -size ${width}x$height plasma:fractal -depth 8 $png
set vipsSource [file join $folder source.v]
exec -ignorestderr vips copy $png $vipsSource
set tiny [file join $folder tiny.png]
exec convert -size 1x1 xc:gray -depth 8 $tiny
image create photo source -file $png

set families {heic {zubheic {}} avif {zubavif {,effort=3}}}
foreach {family settings} $families {
    set file($family) [file join $folder source.$family]
    exec -ignorestderr vips copy $vipsSource "$file($family)\[Q=50[lindex $settings 1]\]"
}

proc micros {script} {
    lindex [uplevel 1 [list time $script]] 0
}

proc median {values} {
    set sorted [lsort -real $values]
    lindex $sorted [expr {[llength $sorted] / 2}]
}

set names {}
for {set round 0} {$round <= $runs} {incr round} {
    set measured [list "vips start" [micros {exec vips avg $tiny 2>@1}]]
    foreach {family settings} $families {
        set format [lindex $settings 0]
        set out [file join $folder out.$family]
        lappend measured "$family read: zub$family" [micros {
            image create photo work -file $file($family) -format $format
            image delete work
        }] "$family read: vips avg" [micros {exec vips avg $file($family) 2>@1}] \
            "$family write: zub$family" [micros {
            source write $out -format [list $format -quality 50]
        }] "$family write: vips copy" [micros {
            exec vips copy $vipsSource "$out\[Q=50[lindex $settings 1]\]" 2>@1
        }]
    }
    # The first round warms the caches and is not counted.
    foreach {name value} $measured {
        if {$round == 0} {
            lappend names $name
            set times($name) {}
        } else {
            lappend times($name) $value
        }
    }
}

puts [format "%d x %d, quality 50; median (and spread) of %d runs:" $width $height $runs]
puts [format "  %-24s %10s %16s %9s" measurement ms spread files/s]
foreach name $names {
    set ms($name) [expr {[median $times($name)] / 1000.0}]
    puts [format "  %-24s %10.1f %7.1f to %-7.1f %9.2f" $name $ms($name) \
        [expr {[tcl::mathfunc::min {*}$times($name)] / 1000.0}] \
        [expr {[tcl::mathfunc::max {*}$times($name)] / 1000.0}] [expr {1000.0 / $ms($name)}]]
}
puts [format "%-44s %7s %12s" "files per second, ours / libvips" ratio "less start"]
foreach {family settings} $families {
    foreach kind {read write} against {"vips avg" "vips copy"} {
        set theirs $ms($family $kind: $against)
        set ours $ms($family $kind: zub$family)
        puts [format "%-44s %7.2f %12.2f" "$family $kind" [expr {$theirs / $ours}] \
            [expr {($theirs - $ms(vips start)) / $ours}]]
    }
}
foreach {family settings} $families {
    set decoded [file join $folder decoded-$family.png]
    exec vips copy $file($family) $decoded 2>@1
    image create photo ours -file $file($family)
    image create photo theirs -file $decoded
    puts "$family: pixels as libvips decodes them: [expr {[ours data -format ppm] eq [theirs data -format ppm] ? "yes" : "no"}]"
    image delete ours theirs
}
file delete -force $folder
exit
