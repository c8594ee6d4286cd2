# programs.tcl --
#
#	What every ZUBPhoto program and script does before its work: find the
#	package it belongs to, and give Tk an X display when there is none.
#	Sourced by the programs; run as a script, it runs a command under a
#	display of its own:
#
#	tclsh programs.tcl COMMAND ?ARG ...?

namespace eval ::zubphoto::programs {
    # The folder above share/zubphoto: the checkout, or the prefix of an
    # install.
    variable top [file dirname [file dirname [file dirname [file normalize [info script]]]]]

    # Where an install keeps the package folder, relative to the prefix or
    # absolute; the install writes its own choice here.
    variable installedPackageDir lib/tcltk
}

source [file join [file dirname [file normalize [info script]]] formats.tcl]

# Puts the package of this checkout (its build folder) or of this install
# (the prefix's package folder) first on auto_path. TCLLIBPATH, when set,
# says where to look instead, as it does for any Tcl program.
proc ::zubphoto::programs::usePackageBesideMe {} {
    variable top
    variable installedPackageDir
    if {[info exists ::env(TCLLIBPATH)] && $::env(TCLLIBPATH) ne ""} {
        return
    }
    set build [file join $top build]
    set installed [file join $top $installedPackageDir]
    if {[file exists [file join $build pkgIndex.tcl]]} {
        set ::auto_path [linsert $::auto_path 0 $build]
    } elseif {[file isdirectory $installed]} {
        set ::auto_path [linsert $::auto_path 0 $installed]
    }
}

# Loads Tk, first starting a private virtual display (Xvfb) when DISPLAY is
# unset or empty, or names a display that does not answer. The server is started to end with its last client, and
# Tk is that client from here on: it ends with this process, however the
# process ends, and the processes it starts share it through DISPLAY.
# Fails with a message that says what to install when Xvfb is missing.
# whenDisplayReady, when given, is a script run at global level once the
# display exists and before Tk loads here, so that child processes that
# share the display can start their own Tk alongside.
proc ::zubphoto::programs::requireTk {{whenDisplayReady {}}} {
    # A display that does not answer (its server gone, say) is as none: the
    # run starts its own.
    if {[info exists ::env(DISPLAY)] && $::env(DISPLAY) ne ""} {
        if {$whenDisplayReady eq "" && ![catch loadTk]} {
            return
        }
        if {$whenDisplayReady ne "" && [displayAnswers]} {
            uplevel #0 $whenDisplayReady
            loadTk
            return
        }
        unset ::env(DISPLAY)
    }
    if {[auto_execok Xvfb] eq ""} {
        return -code error "no X display: set DISPLAY, or install Xvfb (Debian: apt-get install xvfb)"
    }
    # -displayfd lets the server pick a free display number and report it.
    # Tk needs no OpenGL, whose set-up is half of the server's start.
    set server [open |[list Xvfb -displayfd 1 -terminate -nolisten tcp \
            -extension GLX -screen 0 1280x1024x24 2>/dev/null] r]
    if {[gets $server number] <= 0 || ![string is integer -strict $number]} {
        stopServer $server
        return -code error "the virtual display Xvfb did not start"
    }
    set ::env(DISPLAY) :$number
    if {[catch {uplevel #0 $whenDisplayReady; loadTk} message options]} {
        stopServer $server
        return -options $options $message
    }
}

# Whether an X server listens where DISPLAY says: a local
# display's socket in /tmp/.X11-unix (which a server that ends removes), a
# remote one's TCP port. Without a connection of Xlib's, which would stay
# made in this process.
proc ::zubphoto::programs::displayAnswers {} {
    if {![info exists ::env(DISPLAY)] || $::env(DISPLAY) eq ""} {
        return 0
    }
    set display $::env(DISPLAY)
    if {![regexp {^([^:]*):([0-9]+)(\.[0-9]+)?$} $display -> host number]} {
        return 1
    }
    if {$host in {"" unix}} {
        return [file exists /tmp/.X11-unix/X$number]
    }
    if {[catch {socket $host [expr {6000 + $number}]} channel]} {
        return 0
    }
    close $channel
    return 1
}

# Tk reads its own options from argv when it loads into tclsh, taking
# abbreviations too: the program's words are not for it.
proc ::zubphoto::programs::loadTk {} {
    set words $::argv
    set ::argv {}
    try {
        package require Tk 8.6-
    } finally {
        set ::argv $words
    }
}

# The signals that stop a run, with the exit status that tells each.
namespace eval ::zubphoto::programs {
    variable stopSignals {SIGHUP 129 SIGINT 130 SIGTERM 143}
}

# Runs the command with the signal's exit status appended when SIGINT,
# SIGTERM or SIGHUP arrives, at the next point where a script may run.
# Tcl itself has no signals; TclX (Debian: tclx8.4) traps them. Without
# it, the signals end the process as they would any program; returns
# whether they are trapped.
proc ::zubphoto::programs::trapSignals {command} {
    variable stopSignals
    if {[catch {package require Tclx}]} {
        return 0
    }
    foreach {name status} $stopSignals {
        signal trap $name [list {*}$command $status]
    }
    return 1
}

# Leaves the signals that stop a run to the process that started this one.
proc ::zubphoto::programs::ignoreSignals {names} {
    if {![catch {package require Tclx}]} {
        signal ignore $names
    }
}

proc ::zubphoto::programs::stopServer {server} {
    catch {exec kill {*}[pid $server]}
    catch {close $server}
}

# Run as a script: the command with a display, its exit status passed on.
if {[info exists ::argv0] && [file normalize $::argv0] eq [file normalize [info script]]} {
    if {[llength $::argv] == 0} {
        puts stderr "usage: programs.tcl COMMAND ?ARG ...?"
        exit 2
    }
    if {[catch {::zubphoto::programs::requireTk} message]} {
        puts stderr "programs.tcl: $message"
        exit 1
    }
    wm withdraw .
    set status 0
    if {[catch {exec {*}$::argv <@stdin >@stdout 2>@stderr} message options]} {
        set code [dict get $options -errorcode]
        switch -- [lindex $code 0] {
            CHILDSTATUS {set status [lindex $code 2]}
            CHILDKILLED {set status 1}
            default {
                puts stderr "programs.tcl: $message"
                set status 127
            }
        }
    }
    exit $status
}
