# saving.tcl SHARED --
#
#	The viewer's saver process (see saver.tcl): it reads a photo's size,
#	its bands and where to write it on its standard input, writes the
#	file through the programs' writer, and answers on its standard output;
#	it ends when the viewer closes its input. SHARED is the folder of the
#	programs' helpers, share/zubphoto.

lassign $argv shared
source [file join $shared programs.tcl]
::zubphoto::programs::usePackageBesideMe

# One frame: its header's words, then its payload; "" at the end.
proc readFrame {} {
    if {[gets stdin header] < 0} {
        return ""
    }
    set payload [read stdin [lindex $header 1]]
    if {[string length $payload] != [lindex $header 1]} {
        return ""
    }
    list $header $payload
}

proc answer {words} {
    set payload [encoding convertto utf-8 $words]
    puts -nonewline "[list message [string length $payload]]\n$payload"
    flush stdout
}

# Runs one message of the viewer's, with the photo the bands fill.
proc serve {words} {
    lassign $words request
    switch -- $request {
        photo {
            lassign $words - width height
            catch {image delete saved}
            image create photo saved -width $width -height $height
            set ::bandFailure ""
        }
        save {
            lassign $words - file format quality
            if {$::bandFailure ne ""} {
                answer [list failed $::bandFailure]
            } elseif {[catch {::zubphoto::formats::writeFile saved $file $format $quality} message]} {
                answer [list failed $message]
            } else {
                answer [list saved]
            }
            image delete saved
        }
    }
}

fconfigure stdin -translation binary
fconfigure stdout -translation binary
if {[catch ::zubphoto::programs::requireTk message]} {
    answer [list failed $message]
    exit 1
}
if {[llength [info commands ::send]]} {
    rename send {}
}
wm withdraw .
# A signal's end leaves no partial file behind, where TclX traps it.
::zubphoto::programs::trapSignals {apply {{status} {
    ::zubphoto::formats::removePartials
    exit $status
}}}
while {[set frame [readFrame]] ne ""} {
    lassign $frame header payload
    lassign $header kind - row format
    if {$kind eq "band"} {
        if {[catch {saved put $payload -format $format -to 0 $row} message]} {
            set ::bandFailure "its pixels did not arrive whole: $message"
        }
    } else {
        serve [encoding convertfrom utf-8 $payload]
    }
}
exit 0
