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
# says where to look instead, as it does for any Tcl program. Packages are
# then looked for in the folders named after them first.
proc ::zubphoto::programs::usePackageBesideMe {} {
    variable top
    variable installedPackageDir
    searchNamedFoldersFirst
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

# Tcl's own search for a package not yet known reads the index of every
# folder under every auto_path entry and every module path: 4-7 ms, a
# tenth of a small run. The packages the programs need (Tk, Img, TclX,
# ZUBPhoto and its formats) are indexed in folders named after them, or in
# an auto_path entry's own index (a build folder): those are read first,
# and Tcl's search runs only when they do not give the package.
proc ::zubphoto::programs::searchNamedFoldersFirst {} {
    set handler [package unknown]
    if {[lindex $handler 0] ne "::zubphoto::programs::findPackage"} {
        package unknown [list ::zubphoto::programs::findPackage $handler]
    }
}

proc ::zubphoto::programs::findPackage {fallback name args} {
    variable foldersRead
    variable prefixesSearched
    set prefix [string tolower [lindex [split $name :] 0]]
    if {![info exists prefixesSearched($prefix)]} {
        set prefixesSearched($prefix) 1
        foreach entry $::auto_path {
            set folders [list $entry]
            foreach folder [glob -nocomplain -tails -directory $entry *] {
                if {[string match -nocase $prefix* $folder]} {
                    lappend folders [file join $entry $folder]
                }
            }
            foreach folder $folders {
                if {![info exists foldersRead($folder)]} {
                    set foldersRead($folder) 1
                    readIndex $folder
                }
            }
        }
        if {[llength [package versions $name]]} {
            return
        }
    }
    if {$fallback ne ""} {
        uplevel #0 [list {*}$fallback $name {*}$args]
    }
}

# Reads a folder's package index as Tcl's search does: with dir naming the
# folder, and an index that fails ignored.
proc ::zubphoto::programs::readIndex {dir} {
    set file [file join $dir pkgIndex.tcl]
    if {[file readable $file]} {
        catch {source $file}
    }
}

namespace eval ::zubphoto::programs {
    # Whether a run with no display of its own takes the virtual display
    # that the user's runs share (the program that wants it says so, with
    # its name for warnings), and how long that display outlives its last
    # client, in seconds, unless ZUBPHOTO_DISPLAY_IDLE says.
    variable shareDisplay 0
    variable programName ""
    variable defaultIdleSeconds 10
    # Options of every virtual display: -displayfd lets the server pick a
    # free display number and report it; Tk needs no OpenGL, whose set-up
    # is half of the server's start.
    variable serverOptions {-nolisten tcp -extension GLX -screen 0 1280x1024x24}
}

# Lets requireTk take the shared virtual display, unless ZUBPHOTO_SHARED_DISPLAY
# is 0; program names the caller in its warnings.
proc ::zubphoto::programs::shareDisplay {program} {
    variable shareDisplay [expr {!([info exists ::env(ZUBPHOTO_SHARED_DISPLAY)]
        && $::env(ZUBPHOTO_SHARED_DISPLAY) eq "0")}]
    variable programName $program
}

# Loads Tk, first finding a virtual display (Xvfb) when DISPLAY is unset or
# empty, or names a display that does not answer: the shared one when
# shareDisplay says so and it can be had, else a private one, started to
# end with its last client. Tk is that client from here on: it ends with
# this process, however the process ends, and the processes it starts
# share it through DISPLAY.
# Fails with a message that says what to install when Xvfb is missing.
# whenDisplayReady, when given, is a script run at global level once the
# display exists and before Tk loads here, so that child processes that
# share the display can start their own Tk alongside.
proc ::zubphoto::programs::requireTk {{whenDisplayReady {}}} {
    variable shareDisplay
    variable serverOptions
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
    # A shared display found running needs no Xvfb of this run's.
    if {$shareDisplay && [useSharedDisplay $whenDisplayReady]} {
        return
    }
    if {[auto_execok Xvfb] eq ""} {
        return -code error "no X display: set DISPLAY, or install Xvfb (Debian: apt-get install xvfb)"
    }
    set server [open |[list Xvfb -displayfd 1 -terminate {*}$serverOptions 2>/dev/null] r]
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

# The shared virtual display: one Xvfb per user, found through a state
# file ("NUMBER PID") in a folder of the user's alone, started under a lock
# so that runs starting at once start one, and ended by the server itself
# once it has had no client for the idle time (-terminate's delay, which a
# new client cancels): a run killed closes its connection like any other.
# Loads Tk on it and returns 1, or returns 0 when it cannot be had, for a
# private display instead: its folder unsafe (which a warning says, where
# Xvfb is there), none running and no Xvfb or flock(1) to start one, or the
# lock held too long.
proc ::zubphoto::programs::useSharedDisplay {whenDisplayReady} {
    variable programName
    if {[catch sharedFolder folder]} {
        if {[auto_execok Xvfb] ne ""} {
            puts stderr "$programName: warning: the virtual display is not shared: $folder"
        }
        return 0
    }
    set state [file join $folder display]
    # Once more when the display found ends before this run's Tk connects.
    for {set attempt 0} {$attempt < 2} {incr attempt} {
        set number [liveDisplay $state]
        set started 0
        if {$number eq ""} {
            if {[auto_execok Xvfb] eq "" || [auto_execok flock] eq ""} {
                return 0
            }
            if {[catch {withLock [file join $folder lock] [list startSharedServer $state]} found]} {
                return 0
            }
            lassign $found number started
        }
        set ::env(DISPLAY) :$number
        if {$started} {
            uplevel #0 $whenDisplayReady
            loadTk
            return 1
        }
        # Found running, it may be near its idle end: this run's own
        # connection holds it before anything else counts on it.
        if {![catch loadTk]} {
            uplevel #0 $whenDisplayReady
            return 1
        }
        unset ::env(DISPLAY)
    }
    return 0
}

# The folder of the shared display's state: XDG_RUNTIME_DIR/zubphoto, or
# /tmp/zubphoto-UID without one, made when missing. Fails, saying why, when
# it (or XDG_RUNTIME_DIR) is a symbolic link, not a folder, another user's,
# or open to other users, where they could plant a state file or lock.
proc ::zubphoto::programs::sharedFolder {} {
    set user [userId]
    if {[info exists ::env(XDG_RUNTIME_DIR)] && $::env(XDG_RUNTIME_DIR) ne ""} {
        set runtime $::env(XDG_RUNTIME_DIR)
        checkPrivate $runtime $user 0o022
        set folder [file join $runtime zubphoto]
    } else {
        set folder /tmp/zubphoto-$user
    }
    # mkdir -m makes it closed from the start, whatever the umask.
    if {[catch {file lstat $folder info}]} {
        catch {exec mkdir -m 0700 $folder 2>/dev/null}
    }
    checkPrivate $folder $user 0o077
    return $folder
}

# Fails unless path is a folder (not a link to one) of the user, with none
# of the mode bits in closed.
proc ::zubphoto::programs::checkPrivate {path user closed} {
    if {[catch {file lstat $path info}]} {
        return -code error "\"$path\" does not exist"
    }
    if {$info(type) eq "link"} {
        return -code error "\"$path\" is a symbolic link"
    }
    if {$info(type) ne "directory"} {
        return -code error "\"$path\" is not a folder"
    }
    if {$info(uid) != $user} {
        return -code error "\"$path\" belongs to another user"
    }
    if {$info(mode) & $closed} {
        return -code error "\"$path\" is open to other users"
    }
}

# The effective user id: the owner of this process's /proc entry, or id's.
proc ::zubphoto::programs::userId {} {
    variable userId
    if {![info exists userId]} {
        if {![catch {file stat /proc/self info}]} {
            set userId $info(uid)
        } else {
            set userId [exec id -u]
        }
    }
    return $userId
}

# The display number the state file names when its server still runs as
# this user's Xvfb and its socket is there; "" otherwise.
proc ::zubphoto::programs::liveDisplay {state} {
    if {[catch {file lstat $state info}] || $info(type) ne "file" || $info(uid) != [userId]
            || [catch {open $state r} channel]} {
        return ""
    }
    set words [read $channel 64]
    close $channel
    lassign $words number pid
    if {![string is integer -strict $number] || ![string is integer -strict $pid]
            || ![file exists /tmp/.X11-unix/X$number]} {
        return ""
    }
    # A server that has ended may stay a while as a zombie, until reaped.
    if {[file isdirectory /proc/self]} {
        if {[catch {file stat /proc/$pid process}] || $process(uid) != [userId]
                || [catch {open /proc/$pid/stat r} channel]} {
            return ""
        }
        set status [read $channel]
        close $channel
        if {![regexp {^[0-9]+ \((.*)\) (\S)} $status -> command processState]
                || $command ne "Xvfb" || $processState in {Z X}} {
            return ""
        }
    } elseif {[catch {exec kill -0 $pid}]} {
        return ""
    }
    return $number
}

# Runs command while holding the lock file through flock(1), which lets go
# when its input closes, also when this process is killed. Fails when the
# lock is not had within ten seconds.
proc ::zubphoto::programs::withLock {file command} {
    set lock [open |[list flock -w 10 $file sh -c {echo locked; exec cat >/dev/null}] r+]
    try {
        if {[gets $lock] ne "locked"} {
            return -code error "the lock \"$file\" is held"
        }
        uplevel 1 $command
    } finally {
        catch {close $lock}
    }
}

# Under the lock: the display a run that came first started, or a new
# server, written into the state file. Returns {NUMBER STARTED}.
proc ::zubphoto::programs::startSharedServer {state} {
    variable serverOptions
    set number [liveDisplay $state]
    if {$number ne ""} {
        return [list $number 0]
    }
    # In a session of its own, out of the folder it was started in, with no
    # pipe of this process's: a terminal's Ctrl-C, an unmounted folder or
    # this run's end leave it to its other clients.
    lassign [chan pipe] fromServer toHere
    try {
        set pid [exec env -C / setsid Xvfb -displayfd 1 -terminate [idleSeconds] \
            {*}$serverOptions </dev/null >@$toHere 2>/dev/null &]
        close $toHere
        set number [gets $fromServer]
    } finally {
        catch {close $toHere}
        close $fromServer
    }
    if {![string is integer -strict $number]} {
        return -code error "the virtual display Xvfb did not start"
    }
    set partial $state.[pid]
    set channel [open $partial {WRONLY CREAT TRUNC} 0o600]
    puts $channel "$number $pid"
    close $channel
    file rename -force $partial $state
    # The server counts its idle time only once it has had a client: a run
    # killed before its Tk connected would leave it waiting for ever. A
    # client of a moment, a second on, starts the count in that case; when
    # the run is connected, it changes nothing.
    exec env -C / setsid [info nameofexecutable] << [list apply {{display} {
        after 1000
        set ::env(DISPLAY) $display
        catch {
            proc ::tkInit {} {}
            package require Tk
        }
        exit
    }} :$number] >/dev/null 2>/dev/null &
    list $number 1
}

# The shared display's idle time: ZUBPHOTO_DISPLAY_IDLE's whole seconds
# (1 to 3600), else the default.
proc ::zubphoto::programs::idleSeconds {} {
    variable defaultIdleSeconds
    if {[info exists ::env(ZUBPHOTO_DISPLAY_IDLE)]
            && [string is digit -strict $::env(ZUBPHOTO_DISPLAY_IDLE)]
            && [scan $::env(ZUBPHOTO_DISPLAY_IDLE) %d seconds] == 1
            && $seconds >= 1 && $seconds <= 3600} {
        return $seconds
    }
    return $defaultIdleSeconds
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
# abbreviations too: the program's words are not for it. Tk's library
# scripts (the widgets' bindings, the themes, the message catalogues, half
# of Tk's start) serve windows the programs never show: they are left to
# load when one of their commands is first called, through auto_path and
# Tk's own tclIndex. Where Tk keeps them elsewhere, it loads them all.
proc ::zubphoto::programs::loadTk {} {
    set words $::argv
    set ::argv {}
    proc ::tkInit {} {
        rename ::tkInit {}
        set candidates [list [file join [file dirname [info library]] tk$::tk_version]]
        if {[info exists ::env(TK_LIBRARY)]} {
            set candidates [linsert $candidates 0 $::env(TK_LIBRARY)]
        }
        foreach folder $candidates {
            if {[file exists [file join $folder tk.tcl]] && [file exists [file join $folder tclIndex]]} {
                set ::tk_library $folder
                if {$folder ni $::auto_path} {
                    lappend ::auto_path $folder
                }
                return
            }
        }
        tcl_findLibrary tk $::tk_version $::tk_patchLevel tk.tcl TK_LIBRARY tk_library
    }
    try {
        package require Tk 8.6-
    } finally {
        set ::argv $words
        catch {rename ::tkInit {}}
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
    if {[catch requireTclx]} {
        return 0
    }
    foreach {name status} $stopSignals {
        signal trap $name [list {*}$command $status]
    }
    return 1
}

# Leaves the signals that stop a run to the process that started this one.
proc ::zubphoto::programs::ignoreSignals {names} {
    if {![catch requireTclx]} {
        signal ignore $names
    }
}

# TclX's start sources its library of procedures (help, profiling, file
# scanning and ten more: 4 ms, an eighth of a small run) unless a
# ::tclx::Init is already defined, as Tk's start does unless tkInit is.
# The programs need only its signal command, which its C part defines:
# this Init names TclX's library folder, for the one script TclX's start
# still sources, and sources none of the others. Where that folder is not
# found, TclX's own search runs.
proc ::zubphoto::programs::requireTclx {} {
    if {[llength [info commands ::tclx::Init]] || [package provide Tclx] ne ""} {
        package require Tclx
        return
    }
    namespace eval ::tclx {}
    proc ::tclx::Init {} {
        set candidates {}
        if {[info exists ::env(TCLX_LIBRARY)]} {
            lappend candidates $::env(TCLX_LIBRARY)
        }
        foreach entry $::auto_path {
            lappend candidates {*}[lsort [glob -nocomplain -types d -directory $entry tclx*]]
        }
        foreach folder $candidates {
            if {[file exists [file join $folder autoload.tcl]]} {
                set ::tclx_library $folder
                return
            }
        }
        regexp {^[0-9]+\.[0-9]+} [infox version] version
        tcl_findLibrary tclx $version [infox version] tclx.tcl TCLX_LIBRARY tclx_library
    }
    try {
        package require Tclx
    } finally {
        rename ::tclx::Init {}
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
