# batch.tcl --
#
#	Batch benchmark: 200 photos of 1024 x 768, as JPEG and as PNG, scaled
#	to 25 % and turned by 90 by bin/zubphoto --jobs N and by ImageMagick's
#	mogrify with the same N, interleaved, as the median of several runs;
#	then the fixed start-up cost of a run, and where one file's time goes
#	in each. mogrify gets N two ways: N processes of one thread, each
#	given a share of the files (as xargs -P N would run them), and one
#	process of N threads.
#
#	tclsh batch.tcl ?runs? ?N ...?   (default: 3 runs; N of 1, 4 and the
#	processors), under a display, the package found through TCLLIBPATH,
#	which the tool is given too.

package require Tk
package require ZUBPhoto
package require img::jpeg
wm withdraw .

set runs [expr {[llength $argv] > 0 ? [lindex $argv 0] : 3}]
set jobCounts [lrange $argv 1 end]
if {[llength $jobCounts] == 0} {
    set jobCounts [lsort -integer -unique [list 1 4 [exec nproc]]]
}
set count 200
set quality 90
set root [file dirname [file dirname [file normalize [info script]]]]
set tool [file join $root bin zubphoto]
# Debian names ImageMagick 6's convert so; a plain convert may be another.
set convert [expr {[auto_execok convert-im6.q16] ne "" ? "convert-im6.q16" : "convert"}]
set scratch [file join [expr {[info exists env(TMPDIR)] ? $env(TMPDIR) : "/tmp"}] zubphoto-batch-[pid]]
file mkdir $scratch

proc median {values} {
    lindex [lsort -real $values] [expr {[llength $values] / 2}]
}

proc seconds {script} {
    set start [clock microseconds]
    uplevel 1 $script
    expr {([clock microseconds] - $start) / 1e6}
}

proc medianSeconds {runs script} {
    set times {}
    for {set run 0} {$run < $runs} {incr run} {
        lappend times [uplevel 1 [list seconds $script]]
    }
    median $times
}

# A photo-like 1024 x 768 image: broad colour waves with a fine texture
# over them, so that neither codec meets flat areas or noise. Each wave is
# split into a column and a row part, computed once.
proc makePhoto {} {
    set w 1024
    set h 768
    set columns {}
    for {set x 0} {$x < $w} {incr x} {
        set fx [expr {$x / double($w)}]
        lappend columns [list [expr {sin($fx * 9)}] [expr {cos($fx * 9)}] [expr {sin($x * 0.7)}] \
            [expr {cos($fx * 2)}] [expr {sin($fx * 2)}] [expr {sin($fx * 5)}] [expr {cos($fx * 5)}]]
    }
    set data "P6\n$w $h\n255\n"
    for {set y 0} {$y < $h} {incr y} {
        set fy [expr {$y / double($h)}]
        set sy3 [expr {sin($fy * 3)}]
        set cy3 [expr {cos($fy * 3)}]
        set ty [expr {27 * cos($y * 0.9)}]
        set sy7 [expr {sin($fy * 7)}]
        set cy7 [expr {cos($fy * 7)}]
        set sy5 [expr {sin($fy * 5)}]
        set cy5 [expr {cos($fy * 5)}]
        set row {}
        foreach column $columns {
            lassign $column sx9 cx9 tx cx2 sx2 sx5 cx5
            lappend row [expr {int(127 + 100 * ($sx9 * $cy3 + $cx9 * $sy3) + $tx * $ty) & 255}] \
                [expr {int(127 + 90 * ($cy7 * $cx2 + $sy7 * $sx2))}] \
                [expr {int(127 + 120 * ($sx5 * $cy5 + $cx5 * $sy5))}]
        }
        append data [binary format c* $row]
    }
    image create photo -data $data -format ppm
}

proc writeFormat {format} {
    global quality
    expr {$format eq "jpeg" ? [list jpeg -quality $quality] : "png"}
}

# The inputs: the photo written once by Img and once by Tk, each copied to
# count files.
puts "making $count photos of 1024 x 768 (JPEG at quality $quality, PNG) in $scratch"
set photo [makePhoto]
foreach {format extension} {jpeg jpg png png} {
    set folder [file join $scratch $format]
    file mkdir $folder
    set first [file join $folder photo001.$extension]
    $photo write $first -format [writeFormat $format]
    for {set n 2} {$n <= $count} {incr n} {
        file copy $first [file join $folder [format photo%03d.$extension $n]]
    }
    set inputs($format) [lsort [glob -directory $folder *]]
}
image delete $photo
set tiny [image create photo -width 16 -height 16]
$tiny put #336699 -to 0 0 16 16
set workers [lindex $jobCounts end]
set tinyFiles {}
for {set n 1} {$n <= $workers} {incr n} {
    lappend tinyFiles [file join $scratch tiny$n.png]
    $tiny write [lindex $tinyFiles end] -format png
}

# JPEG is written at the inputs' quality by both (mogrify's own choice
# too); PNG at each one's default compression.
proc qualityWords {files option} {
    global quality
    expr {[string match *.jpg [lindex $files 0]] ? [list $option $quality] : {}}
}

# The tool as a user runs it: through its own start script, without the
# caller's display, so that its own virtual display is part of its cost.
proc zubphotoRun {jobs files} {
    global tool scratch
    set out [file join $scratch out]
    set seconds [seconds {
        exec env -u DISPLAY $tool --jobs $jobs {*}[qualityWords $files --quality] {*}$files $out/ \
            -scale 25 -rotate 90 2>@1
    }]
    file delete -force $out
    return $seconds
}

# mogrify in the given number of processes at once, each of the given
# number of threads and with its share of the files, consecutive ones.
proc mogrifyRun {processes threads files} {
    global scratch
    set out [file join $scratch out]
    file mkdir $out
    set share [expr {([llength $files] + $processes - 1) / $processes}]
    set seconds [seconds {
        set pipes {}
        for {set first 0} {$first < [llength $files]} {incr first $share} {
            lappend pipes [open |[list mogrify -limit thread $threads {*}[qualityWords $files -quality] \
                -path $out -scale 25% -rotate 90 {*}[lrange $files $first [expr {$first + $share - 1}]] \
                2>@1] r]
        }
        foreach pipe $pipes {
            close $pipe
        }
    }]
    file delete -force $out
    return $seconds
}

proc mogrifyProcesses {jobs files} {mogrifyRun $jobs 1 $files}
proc mogrifyThreads {jobs files} {mogrifyRun 1 $jobs $files}

puts "\n== $count files, -scale 25 -rotate 90 (mogrify: -scale 25% -rotate 90): files per second, median of $runs"
puts [format "  %-6s %3s  %9s  %13s  %13s  %s" format N zubphoto "mogrify N x 1" "mogrify 1 x N" \
    "zubphoto / mogrify N x 1"]
foreach format {jpeg png} {
    foreach jobs $jobCounts {
        set contestants {zubphotoRun mogrifyProcesses}
        # With one job the two ways of giving mogrify N are the same.
        if {$jobs > 1} {
            lappend contestants mogrifyThreads
        }
        array unset times
        for {set run 0} {$run < $runs} {incr run} {
            foreach contestant $contestants {
                lappend times($contestant) [$contestant $jobs $inputs($format)]
            }
        }
        foreach contestant $contestants {
            set rate($contestant) [expr {$count / [median $times($contestant)]}]
        }
        set threads [expr {$jobs > 1 ? [format %.1f $rate(mogrifyThreads)] : "(same)"}]
        puts [format "  %-6s %3d  %9.1f  %13.1f  %13s  %.2f" $format $jobs $rate(zubphotoRun) \
            $rate(mogrifyProcesses) $threads [expr {$rate(zubphotoRun) / $rate(mogrifyProcesses)}]]
    }
}

set probe [file join $scratch start.tcl]
set channel [open $probe w]
puts $channel {package require Tk; package require ZUBPhoto; exit}
close $channel
puts "\n== Start-up: a run on 16 x 16 images, seconds, median of 9"
puts [format "  zubphoto, one file                     %.3f" [medianSeconds 9 {
    exec env -u DISPLAY $tool [lindex $tinyFiles 0] [file join $scratch tiny-out.png] 2>@1
}]]
puts [format "  zubphoto --jobs %-2d, %2d files            %.3f" $workers $workers [medianSeconds 9 {
    zubphotoRun $workers $tinyFiles
}]]
puts [format "  mogrify, one file                      %.3f" [medianSeconds 9 {
    mogrifyProcesses 1 [lrange $tinyFiles 0 0]
}]]
puts [format "  mogrify, %2d processes of one file      %.3f" $workers [medianSeconds 9 {
    mogrifyProcesses $workers $tinyFiles
}]]
puts "  of which, in zubphoto:"
puts [format "    the virtual display until ready      %.3f" [medianSeconds 9 {
    set server [open |[list env -u DISPLAY Xvfb -displayfd 1 -terminate -nolisten tcp \
        -extension GLX -screen 0 1280x1024x24 2>/dev/null] r]
    gets $server
    catch {exec kill {*}[pid $server]}
    catch {close $server}
}]]
puts [format "    one process loading Tk and ZUBPhoto  %.3f" [medianSeconds 9 {
    exec env XCOMPOSEFILE=/dev/null [info nameofexecutable] $probe
}]]

# One file in this process, step by step, medians over 20 inputs: read,
# ZUB::imgtransform as the tool runs it, written to a new file. mogrify's
# decoding is timed by convert reading 20 files against reading 1; the rest
# of its time per file is what remains of a one-process run over 40 files
# once its start-up is taken away.
puts "\n== One 1024 x 768 file: where the time goes, milliseconds"
puts [format "  %-6s %-9s %7s  %-22s %7s" format "" decode "transform + encode" total]
foreach {format extension} {jpeg jpg png png} {
    set read {}
    set transform {}
    set write {}
    set n 0
    foreach file [lrange $inputs($format) 0 19] {
        lappend read [seconds {set photo [image create photo -file $file -format $format]}]
        lappend transform [seconds {ZUB::imgtransform $photo -scale 25 -rotate 90}]
        set out [file join $scratch split[incr n].$extension]
        lappend write [seconds {$photo write $out -format [writeFormat $format]}]
        image delete $photo
        file delete $out
    }
    lassign [lmap list [list $read $transform $write] {expr {1000 * [median $list]}}] \
        decode transformed encoded
    puts [format "  %-6s %-9s %7.1f  %-22s %7.1f" $format zubphoto $decode \
        [format "%.1f (%.1f + %.1f)" [expr {$transformed + $encoded}] $transformed $encoded] \
        [expr {$decode + $transformed + $encoded}]]

    set oneFile [medianSeconds $runs {exec $convert -limit thread 1 [lindex $inputs($format) 0] null:}]
    set twentyFiles [medianSeconds $runs {
        exec $convert -limit thread 1 {*}[lrange $inputs($format) 0 19] null:
    }]
    set decode [expr {1000 * ($twentyFiles - $oneFile) / 19}]
    set startup [medianSeconds 9 {mogrifyProcesses 1 [lrange $tinyFiles 0 0]}]
    set whole [medianSeconds $runs {mogrifyProcesses 1 [lrange $inputs($format) 0 39]}]
    set perFile [expr {1000 * ($whole - $startup) / 40}]
    puts [format "  %-6s %-9s %7.1f  %-22.1f %7.1f" $format mogrify $decode \
        [expr {$perFile - $decode}] $perFile]
}

file delete -force $scratch
exit
