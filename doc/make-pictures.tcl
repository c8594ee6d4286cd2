# make-pictures.tcl ?FOLDER? --
#
#	Makes the README's pictures from the shipped sample image: one per
#	entry of pictures::table, each the result of ZUB::imgcopy with the
#	entry's options, and viewer.png and viewer-800x500.png, screenshots of
#	the demo viewer at its own size and on a small screen (needs
#	ImageMagick's import). FOLDER defaults to doc/pictures.
#	Sourced by another script, it only defines the procedures.

source [file join [file dirname [file dirname [file normalize [info script]]]] \
    share zubphoto programs.tcl]
zubphoto::programs::usePackageBesideMe
zubphoto::programs::requireTk
package require ZUBPhoto

namespace eval pictures {
    variable root [file dirname [file dirname [file normalize [info script]]]]
    variable sample [file join $root samples sample.png]

    # File stem, then the options of ZUB::imgcopy that make the picture.
    variable table {
        original {}
        scale-50 {-scale 50}
        rotate-90 {-rotate 90}
        gray {-gray 1}
        bw {-bw 1}
        scalex-150-scaley-50 {-scalex 150 -scaley 50}
    }
}

# The picture made by the given options, as a new photo.
proc pictures::make {options} {
    variable sample
    set source [image create photo -file $sample]
    set picture [image create photo]
    ZUB::imgcopy $source $picture {*}$options
    image delete $source
    return $picture
}

proc pictures::writeAll {folder} {
    variable table
    file mkdir $folder
    foreach {stem options} $table {
        set picture [make $options]
        $picture write [file join $folder $stem.png] -format png
        image delete $picture
    }
}

# The viewer on the sample with a setting that shows several steps at once,
# at its own size or at the given one ("800x500").
proc pictures::screenshot {file {size {}}} {
    variable root
    variable sample
    if {[namespace which -command ::viewer::applySettings] eq ""} {
        uplevel #0 [list source [file join $root demo viewer.tcl]]
    }
    wm deiconify .
    if {$size ne ""} {
        wm geometry . $size
    }
    ::viewer::openFile $sample
    $::viewer::control(scale) set 150
    $::viewer::control(rotate) set 90
    $::viewer::control(apply) invoke
    update
    if {![winfo viewable .]} {
        tkwait visibility .
    }
    update
    # The window with its menu bar, which Tk puts above the main window, in
    # the frame whose top-left corner the window's geometry gives.
    scan [wm geometry .] {%*dx%*d+%d+%d} left top
    set height [expr {[winfo rooty .] - $top + [winfo height .]}]
    exec import -window root -crop [winfo width .]x$height+[winfo rootx .]+$top $file
}

if {[info exists ::argv0] && [file normalize $::argv0] eq [file normalize [info script]]} {
    wm withdraw .
    set folder [expr {[llength $argv] ? [lindex $argv 0] : [file join $pictures::root doc pictures]}]
    pictures::writeAll $folder
    pictures::screenshot [file join $folder viewer.png]
    pictures::screenshot [file join $folder viewer-800x500.png] 800x500
    exit
}
