# pool.tcl --
#
#	The batches of zubphoto: the files handed to worker processes
#	(worker.tcl) as they come free, or run here one after another when
#	there are none; the progress on a terminal, each file's outcome as it
#	comes, and a summary. Needs job.tcl.

namespace eval ::zubphoto::pool {
    variable workerScript [file join [file dirname [file normalize [info script]]] worker.tcl]

    # An X server serves 256 clients (Xvfb and Xorg alike, unless told
    # otherwise), one of them its own; the batch's own process is another.
    # Some are left for the display's other clients.
    variable maxWorkers 240

    variable total 0
    variable done 0
    variable failed 0
    variable start 0
    # Whether stderr is a terminal (only a terminal channel has -mode), and
    # whether a progress line stands on it now.
    variable terminal [expr {![catch {fconfigure stderr -mode}]}]
    variable barShown 0
    variable finished 0

    # The settings of every file, the jobs not yet handed out, and the
    # worker channels with the job each has (empty while starting or idle),
    # whether it said it was ready, and the part of its reply read so far.
    variable settings {}
    variable pending {}
    variable workers [dict create]
    # Workers let go, still to be waited for.
    variable leaving {}
    # How many workers said they were ready, and why the last one that
    # ended before it was ready could not start; the reason to give up,
    # when no worker could.
    variable ready 0
    variable startFailure "they ended as they started"
    variable abandoned {}
}

# Takes the jobs of a batch, and the settings of every file; its clock
# starts here.
proc ::zubphoto::pool::prepare {plan fileSettings} {
    variable settings $fileSettings
    variable pending $plan
    variable total [llength $plan]
    variable start [clock milliseconds]
}

# How many workers to start for the files: as many as asked, but no more
# than there are files or than a display serves, which one warning says.
proc ::zubphoto::pool::workerCount {jobs files} {
    variable maxWorkers
    set count [expr {min($jobs, $files)}]
    if {$count > $maxWorkers} {
        set count $maxWorkers
        puts stderr "zubphoto: warning: $jobs workers are more than an X display serves; $count are used"
    }
    return $count
}

proc ::zubphoto::pool::startWorkers {count} {
    for {set n 0} {$n < $count} {incr n} {
        startWorker
    }
}

# Runs the batch, through the workers if any were started, here otherwise,
# and says how it went into the folder. Returns the exit status: 0 when
# every file was written, else 1. Fails when no worker could start.
proc ::zubphoto::pool::run {folder} {
    variable settings
    variable pending
    variable workers
    variable total
    variable start
    variable failed
    showProgress
    if {[dict size $workers] == 0} {
        foreach job $pending {
            finishFile [zubphoto::job::run $settings $job] $job
        }
        set pending {}
    } else {
        vwait [namespace current]::finished
        variable leaving
        foreach channel $leaving {
            fconfigure $channel -blocking 1
            catch {close $channel}
        }
        variable abandoned
        if {$abandoned ne ""} {
            return -code error $abandoned
        }
    }
    clearProgress
    set seconds [expr {([clock milliseconds] - $start) / 1000.0}]
    variable skipped
    if {$failed == 0 && $skipped > 0} {
        puts stderr [format "zubphoto: %d files written into \"%s\" in %.1f s; %d were there and were skipped" \
            [expr {$total - $skipped}] $folder $seconds $skipped]
        return 0
    }
    if {$failed == 0} {
        puts stderr [format "zubphoto: %d files written into \"%s\" in %.1f s" $total $folder $seconds]
        return 0
    }
    puts stderr "zubphoto: [expr {$total - $failed}] of $total files written into \"$folder\"; $failed failed"
    return 1
}

# On a signal: no file more is begun, the workers are ended (each removes
# the file it was writing) and waited for, and one line tells how many
# files were written; the process ends with the signal's status.
proc ::zubphoto::pool::interrupt {folder status} {
    variable workers
    variable leaving
    variable total
    variable done
    variable failed
    variable pending {}
    zubphoto::formats::removePartials
    # A worker waiting for a file may not see its signal until its input
    # ends.
    foreach channel [dict keys $workers] {
        fileevent $channel readable {}
        catch {exec kill -TERM {*}[pid $channel]}
        catch {chan close $channel write}
    }
    foreach channel $leaving {
        catch {exec kill -TERM {*}[pid $channel]}
    }
    # Files a worker wrote and told of before it ended count too.
    set written [expr {$done - $failed}]
    foreach channel [concat [dict keys $workers] $leaving] {
        fconfigure $channel -blocking 1
        catch {
            set reply ""
            foreach line [split [read $channel] \n] {
                append reply $line \n
                if {[info complete $reply]} {
                    set message [lindex $reply 0]
                    if {[lindex $message 0] eq "done" && [dict get [lindex $message 1] ok]} {
                        incr written
                    }
                    set reply ""
                }
            }
        }
        catch {close $channel}
    }
    clearProgress
    puts stderr "zubphoto: interrupted: $written of $total files written into \"$folder\""
    exit $status
}

# --report's file: one JSON line per input, as each ends.
namespace eval ::zubphoto::pool {
    variable reportChannel {}
    variable skipped 0
}

proc ::zubphoto::pool::openReport {file} {
    variable reportChannel
    if {$file eq ""} {
        return
    }
    if {[catch {open $file {WRONLY CREAT TRUNC}} channel]} {
        puts stderr "zubphoto: cannot write the report \"$file\": [lindex $::errorCode 2]"
        exit 1
    }
    fconfigure $channel -encoding utf-8 -buffering line
    set reportChannel $channel
}

proc ::zubphoto::pool::jsonString {text} {
    set escaped [string map {\\ \\\\ \" \\\" \n \\n \r \\r \t \\t} $text]
    # Other control characters as \u escapes.
    regsub -all {[\x00-\x1f]} $escaped {[format \\u%04x [scan {&} %c]]} escaped
    return \"[subst -novariables -nobackslashes $escaped]\"
}

proc ::zubphoto::pool::report {job outcome} {
    variable reportChannel
    if {$reportChannel eq ""} {
        return
    }
    lassign $job input output
    set status [expr {![dict get $outcome ok] ? "failed"
        : [dict exists $outcome skipped] ? "skipped" : "written"}]
    set seconds [expr {[dict exists $outcome seconds] ? [dict get $outcome seconds] : 0}]
    puts $reportChannel [format {{"input": %s, "output": %s, "status": "%s", "message": %s, "seconds": %.3f}} \
        [jsonString $input] [jsonString $output] $status [jsonString [dict get $outcome message]] $seconds]
}

proc ::zubphoto::pool::finishFile {outcome {job {}}} {
    variable done
    variable failed
    variable skipped
    report $job $outcome
    if {[dict exists $outcome skipped]} {
        incr skipped
    }
    clearProgress
    if {![zubphoto::job::tell $outcome]} {
        incr failed
    }
    incr done
    showProgress
}

# [#########-----------]  93/200 files  41.3 files/s  0:03 left
proc ::zubphoto::pool::showProgress {} {
    variable terminal
    variable total
    variable done
    variable start
    variable barShown
    if {!$terminal || $done == $total} {
        return
    }
    set width 24
    set filled [expr {$width * $done / $total}]
    set seconds [expr {max(([clock milliseconds] - $start) / 1000.0, 0.001)}]
    set rate [expr {$done / $seconds}]
    set left --:--
    if {$done > 0} {
        set remaining [expr {round(($total - $done) / $rate)}]
        set left [format %d:%02d [expr {$remaining / 60}] [expr {$remaining % 60}]]
    }
    puts -nonewline stderr [format "\r\[%s%s\] %*d/%d files  %.1f files/s  %s left\033\[K" \
        [string repeat # $filled] [string repeat - [expr {$width - $filled}]] \
        [string length $total] $done $total $rate $left]
    flush stderr
    set barShown 1
}

proc ::zubphoto::pool::clearProgress {} {
    variable barShown
    if {$barShown} {
        puts -nonewline stderr "\r\033\[K"
        flush stderr
        set barShown 0
    }
}

# A worker shares this process's display through DISPLAY; it is told the
# settings first.
proc ::zubphoto::pool::startWorker {} {
    variable settings
    variable workers
    variable workerScript
    set channel [open |[list [info nameofexecutable] $workerScript 2>@stderr] r+]
    fconfigure $channel -blocking 0 -buffering line -encoding utf-8
    dict set workers $channel [dict create job {} ready 0 reply {}]
    puts $channel [list $settings]
    fileevent $channel readable [list [namespace current]::hear $channel]
}

proc ::zubphoto::pool::hear {channel} {
    variable workers
    if {[gets $channel line] < 0} {
        if {[eof $channel]} {
            workerEnded $channel
        }
        return
    }
    set reply [dict get $workers $channel reply]$line\n
    if {![info complete $reply]} {
        dict set workers $channel reply $reply
        return
    }
    dict set workers $channel reply {}
    set reply [lindex $reply 0]
    switch -- [lindex $reply 0] {
        ready {
            dict set workers $channel ready 1
            variable ready
            incr ready
        }
        cannotStart {
            variable startFailure [lindex $reply 1]
            return
        }
        done {
            set job [dict get $workers $channel job]
            dict set workers $channel job {}
            finishFile [lindex $reply 1] $job
        }
    }
    handOut $channel
}

# Gives the worker the next file, or lets it go when there is none: its
# input is closed, so that it ends, and it is waited for with the others at
# the end, all ending at once.
proc ::zubphoto::pool::handOut {channel} {
    variable pending
    variable workers
    variable leaving
    if {[llength $pending] == 0} {
        dict unset workers $channel
        fileevent $channel readable {}
        chan close $channel write
        lappend leaving $channel
        checkFinished
        return
    }
    set pending [lassign $pending job]
    dict set workers $channel job $job
    puts $channel [list $job]
}

# A worker that ended by itself (it crashed, or it could not start): its
# file fails, and a worker that was working is replaced.
proc ::zubphoto::pool::workerEnded {channel} {
    variable workers
    variable pending
    variable startFailure
    set worker [dict get $workers $channel]
    dict unset workers $channel
    catch {close $channel}
    set job [dict get $worker job]
    if {$job ne ""} {
        finishFile [zubphoto::job::failure \
            "cannot transform \"[lindex $job 0]\": its worker process ended unexpectedly"] $job
    }
    if {[dict get $worker ready] && [llength $pending] > 0} {
        startWorker
    }
    if {[dict size $workers] == 0 && [llength $pending] > 0} {
        variable ready
        if {$ready == 0} {
            clearProgress
            variable abandoned "no worker process could start: $startFailure"
            set pending {}
        }
        foreach job $pending {
            finishFile [zubphoto::job::failure \
                "cannot transform \"[lindex $job 0]\": the worker processes ended unexpectedly"] $job
        }
        set pending {}
    }
    checkFinished
}

proc ::zubphoto::pool::checkFinished {} {
    variable workers
    variable pending
    if {[dict size $workers] == 0 && [llength $pending] == 0} {
        variable finished 1
    }
}
