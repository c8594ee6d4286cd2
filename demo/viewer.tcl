#!/bin/sh
# viewer.tcl --
#
#	Tries ZUB::imgcopy on an image: the original and the result side by
#	side, a control for every option, the result's size and the time the
#	command took, the command's error message in the status line, zoom,
#	and saving the result in any format this process can write.
#
#	wish viewer.tcl ?IMAGE?
#
#	Without IMAGE it asks for one with a file dialog. Sourced by another
#	script, it builds its window but opens nothing: that script drives it
#	through ::viewer::openFile, ::viewer::saveFile, ::viewer::setZoom, the
#	widgets in ::viewer::control and ::viewer::applySettings. The parts
#	lie in viewer/ beside this script (share/zubphoto/viewer in an
#	install): interface.tcl the window, controls.tcl the option controls,
#	view.tcl the panes and zoom, scrolling.tcl their scrolling, files.tcl
#	opening and saving, command.tcl running the command, worker.tcl with
#	bands.tcl the process that reads and writes files while the window
#	goes on (workerProcess.tcl with reading.tcl). \
exec wish "$0" ${1+"$@"}

package require Tk 8.6-
# No other program on the display may drive this one through Tk's send.
if {[llength [info commands ::send]]} {
    rename send {}
}

namespace eval ::viewer {
    variable here [file dirname [file normalize [info script]]]
}

# The folder of the helpers the programs share, share/zubphoto, in the
# checkout as in an install; and the folder of the viewer's own parts.
proc ::viewer::sharedFolder {} {
    variable here
    file join [file dirname $here] share zubphoto
}

proc ::viewer::partsFolder {} {
    variable here
    set beside [file join $here viewer]
    if {[file isdirectory $beside]} {
        return $beside
    }
    file join [sharedFolder] viewer
}

proc ::viewer::usePackageBesideMe {} {
    foreach module {programs.tcl orientation.tcl} {
        source [file join [sharedFolder] $module]
    }
    ::zubphoto::programs::usePackageBesideMe
}

proc ::viewer::main {arguments} {
    set program [file tail $::argv0]
    set usage "usage: $program ?IMAGE?"
    if {[lindex $arguments 0] in {--help -h}} {
        puts $usage
        puts "Shows IMAGE, or an image chosen with a file dialog, beside the result"
        puts "of ZUB::imgcopy with the options set in the window."
        exit 0
    }
    if {[llength $arguments] > 1 || [string match -* [lindex $arguments 0]]} {
        puts stderr $usage
        exit 2
    }
    usePackageBesideMe
    if {[catch {package require ZUBPhoto} message]} {
        puts stderr "$program: cannot load the package ZUBPhoto: $message"
        exit 1
    }
    build
    if {[llength $arguments] == 1} {
        # The window is drawn first, saying what it waits for.
        set file [lindex $arguments 0]
        setStatus "Loading \"[nameOf $file]\"\u2026"
        update
        openFile $file
    } else {
        tkwait visibility .
        chooseFile
    }
}

foreach part {interface.tcl controls.tcl view.tcl scrolling.tcl files.tcl bands.tcl worker.tcl \
        command.tcl} {
    source [file join [::viewer::partsFolder] $part]
}
unset part

if {[info exists ::argv0] && [file normalize $::argv0] eq [file normalize [info script]]} {
    ::viewer::main $::argv
} else {
    ::viewer::usePackageBesideMe
    package require ZUBPhoto
    ::viewer::build
}
