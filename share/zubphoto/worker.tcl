# worker.tcl --
#
#	A worker process of a zubphoto batch (pool.tcl starts it with tclsh):
#	it reads the settings of every file, then one job a message on its
#	standard input, and answers each with the job's outcome; it ends when
#	the batch closes its input. It shares the batch's display through
#	DISPLAY.

set here [file dirname [file normalize [info script]]]
foreach module {programs.tcl options.tcl job.tcl} {
    source [file join $here $module]
}
zubphoto::programs::usePackageBesideMe

# One message of list words, which may span lines, or "" at the end.
proc readMessage {channel} {
    set message ""
    while {[gets $channel line] >= 0} {
        append message $line \n
        if {[info complete $message]} {
            return [lindex $message 0]
        }
    }
    return ""
}

# A terminal's interrupt and hang-up reach the whole batch: the batch
# decides, and ends its workers with SIGTERM, on which the file being
# written is left unwritten.
zubphoto::programs::ignoreSignals {SIGINT SIGHUP}
zubphoto::programs::trapSignals {apply {{status} {
    zubphoto::formats::removePartials
    exit $status
}}}

fconfigure stdin -encoding utf-8
fconfigure stdout -encoding utf-8 -buffering line
# A batch that is gone (its pipe closed, its display with it) ends the
# worker without a word: the batch, if any is left, tells what happened.
try {
    set settings [readMessage stdin]
    if {[catch zubphoto::job::loadPackage message]} {
        puts [list [list cannotStart $message]]
        exit 1
    }
    puts [list ready]
    while {[set job [readMessage stdin]] ne ""} {
        puts [list [list done [zubphoto::job::run $settings $job]]]
    }
} on error {} {
    zubphoto::formats::removePartials
    exit 1
}
exit 0
