# files.tcl --
#
#	Opening an image and saving the result: the file dialogs, the checks
#	before a file is read, the file types and names, and the qualities
#	asked for. Files are read and written in the worker process
#	(worker.tcl).

namespace eval ::viewer {
    variable loaded 0
    variable openedFile {}
    # The folder the file dialogs start in: where the last file was opened
    # or saved.
    variable folder [pwd]
    # Where Save writes: the file of the last Save As for this image.
    variable savedFile {}
    # The format of the last file saved, which Save As offers again, and
    # the qualities last chosen: JPEG's, and WebP's ("" for the format's
    # own, "lossless").
    variable saveFormat png
    variable saveType {}
    variable jpegQuality 90
    variable webpQuality {}
    # Counts the results made, so that a save tells whether the result
    # shown once it has ended is the one it wrote.
    variable resultSerial 0
    variable openSerial 0
    # Whether every pixel of the original is opaque, as its reading found.
    variable originalOpaque 0
    # The file chosen in the Open dialog, read once the window is redrawn.
    variable chosenFile {}
}

# A file name that Tcl takes as it is: relative names from the current
# folder, a leading "~" no user's home.
proc ::viewer::pathOf {file} {
    if {[file pathtype $file] eq "absolute" && ![string match ~* $file]} {
        return $file
    }
    file join [pwd] ./$file
}

# A file's own name, for messages. Tcl 8 gives a name that starts with
# "~" as "./~name", lest it be taken for a user's home.
proc ::viewer::nameOf {file} {
    regsub {^\./~} [file tail [pathOf $file]] ~
}

# Open: asks first when the result is not saved, and reads the file chosen
# once the window under the dialog is drawn again.
proc ::viewer::chooseFile {} {
    variable folder
    variable chosenFile
    if {[refusedWhileWorking "open another image"] || ![mayDropResult Open]} {
        return
    }
    set file [tk_getOpenFile -parent . -title "Open an image" -initialdir $folder \
        -filetypes [::zubphoto::formats::fileTypes]]
    if {$file ne ""} {
        set chosenFile $file
        after idle {after 0 ::viewer::openChosen}
    }
}

proc ::viewer::openChosen {} {
    variable chosenFile
    set file $chosenFile
    set chosenFile {}
    if {$file ne ""} {
        openFile $file
    }
}

# Reads the image's file again, asking first when the result is not saved.
proc ::viewer::reload {} {
    variable loaded
    variable openedFile
    if {!$loaded} {
        setStatus "Open an image first." 1
        return 0
    }
    if {[refusedWhileWorking "reload the image"] || ![mayDropResult Reload]} {
        return 0
    }
    openFile $openedFile
}

# While a file is read or written, Open, Reload and Save wait: says so;
# returns whether they do.
proc ::viewer::refusedWhileWorking {what} {
    if {![working]} {
        return 0
    }
    setStatus "[statusOfWork] Wait for it to end to $what." 1
    return 1
}

# Reads the image, in the worker process while the window goes on, into a
# photo of its own first, so that a file that cannot be read leaves the
# current original in place. Returns 1 once it is shown, 0 when it could
# not be read (the status line says why).
proc ::viewer::openFile {file} {
    if {[refusedWhileWorking "open another image"]} {
        return 0
    }
    beginBusy "Loading \"[nameOf $file]\"\u2026"
    set failed [catch {loadInBackground [pathOf $file]} read]
    endBusy
    if {$failed} {
        setStatus [sentence "Cannot open \"[nameOf $file]\": $read"] 1
        return 0
    }
    lassign $read photo note ::viewer::originalOpaque
    showOpened $photo $file
    set ::viewer::workerOriginal $::viewer::openSerial
    if {$note ne ""} {
        setStatus [sentence "Shown as stored, perhaps on its side: $note"]
    }
    return 1
}

# The photo read becomes the original, shown from its top left corner.
proc ::viewer::showOpened {photo file} {
    variable original
    variable loaded
    variable openedFile
    variable savedFile
    variable folder
    variable fitting
    image create photo $original
    $original copy $photo -compositingrule set
    image delete $photo
    incr ::viewer::openSerial
    set loaded 1
    set openedFile $file
    set savedFile {}
    set folder [file dirname [file normalize [pathOf $file]]]
    wm title . "ZUBPhoto viewer \u2014 [nameOf $file]"
    # Small images start at their own size, large ones fitted to the window.
    lassign [paneRoom original] roomX roomY
    set fitting [expr {[image width $original] > $roomX || [image height $original] > $roomY}]
    if {!$fitting} {
        set ::viewer::zoom {1 1}
    }
    applySettings
    foreach pane {original result} {
        foreach axis {x y} {
            [canvasOf $pane] ${axis}view moveto 0
        }
    }
}

# The file types of the save dialog: the formats this process can write.
proc ::viewer::saveTypes {} {
    lrange [::zubphoto::formats::fileTypes] 1 end-1
}

# The file name to save to. A type chosen in the dialog that names a format
# sets the extension: it replaces the extension of another format, or is
# added to a name that has none of a format. Without one, a name with no
# extension of a format gets ".png".
proc ::viewer::fileToSave {file type} {
    set chosen {}
    foreach name [::zubphoto::formats::names] {
        if {[::zubphoto::formats::description $name] eq $type} {
            set chosen $name
        }
    }
    set named [::zubphoto::formats::byExtension $file]
    if {$chosen eq "" || $named eq $chosen} {
        return [expr {$named eq "" && [file extension $file] eq "" ? "$file.png" : $file}]
    }
    set stem [expr {$named eq "" ? $file : [file rootname $file]}]
    return $stem[lindex [::zubphoto::formats::extensions $chosen] 0]
}

proc ::viewer::save {} {
    variable savedFile
    if {$savedFile eq ""} {
        return [saveAs]
    }
    saveFile $savedFile
}

# Save As offers the format saved last; JPEG and WebP ask how.
proc ::viewer::saveAs {} {
    variable folder
    variable openedFile
    variable saveType
    variable saveFormat
    if {[refusedWhileWorking "save again"] || ![canSave]} {
        return 0
    }
    set stem [expr {$openedFile eq "" ? "result" : "[file rootname [nameOf $openedFile]]-result"}]
    # The type shown first is the one of the name offered; only a type the
    # person then picks sets the extension.
    set offered [::zubphoto::formats::description $saveFormat]
    set saveType $offered
    set extension [lindex [::zubphoto::formats::extensions $saveFormat] 0]
    set file [tk_getSaveFile -parent . -title "Save the result" -initialdir $folder \
        -initialfile $stem$extension -filetypes [saveTypes] -typevariable ::viewer::saveType]
    if {$file eq ""} {
        return 0
    }
    set file [fileToSave $file [expr {$saveType eq $offered ? "" : $saveType}]]
    if {![askHowToWrite [::zubphoto::formats::byExtension $file]]} {
        return 0
    }
    saveFile $file
}

# Asks for the JPEG or WebP quality; returns 0 when cancelled.
proc ::viewer::askHowToWrite {format} {
    if {$format ni {jpeg webp}} {
        return 1
    }
    variable ${format}Quality
    set current [set ${format}Quality]
    # The dialog first offers WebP's own quality.
    set quality [askQuality $format [expr {$current eq "" ? 75 : $current}]]
    if {$quality eq ""} {
        return 0
    }
    set ${format}Quality $quality
    return 1
}

# What is saved is what the controls show: a value typed but not yet
# applied runs first, and a failure then refuses the save.
proc ::viewer::canSave {} {
    variable loaded
    variable resultState
    variable appliedWords
    if {!$loaded} {
        setStatus "Open an image first." 1
        return 0
    }
    if {[optionWords] ne $appliedWords && ![applySettings]} {
        return 0
    }
    if {$resultState ne "done"} {
        setStatus "Nothing to save: the last command failed." 1
        return 0
    }
    return 1
}

# Writes the result in the format the file's extension names, JPEG and
# WebP at the quality last chosen, in the worker process: the window goes
# on meanwhile, and this returns once the file is written (1) or not (0).
# Save writes to the same file from then on.
proc ::viewer::saveFile {file} {
    variable unsaved
    variable savedFile
    variable folder
    variable resultSerial
    variable saveFormat
    if {[refusedWhileWorking "save again"] || ![canSave]} {
        return 0
    }
    set name [nameOf $file]
    if {[catch {formatToWrite $file} format]} {
        setStatus [sentence "Cannot save \"$name\": $format"] 1
        return 0
    }
    set quality [qualityOf $format]
    set serial $resultSerial
    beginBusy "Saving \"$name\" ([::zubphoto::formats::description $format])\u2026"
    set reason [saveResult [pathOf $file] $format $quality]
    endBusy
    if {$reason ne ""} {
        setStatus [sentence "Cannot save \"$name\": $reason"] 1
        return 0
    }
    set savedFile $file
    set saveFormat $format
    if {$serial == $resultSerial} {
        set unsaved 0
    }
    set folder [file dirname [file normalize [pathOf $file]]]
    setStatus "Saved \"$name\" ([howWritten $format $quality])."
    return 1
}

# Writes the result in the worker: made there anew from the original it
# holds, else sent to it. Returns "" once written, or why it was not.
proc ::viewer::saveResult {file format quality} {
    variable result
    variable appliedWords
    variable originalOpaque
    if {[workerHoldsOriginal]} {
        return [saveResultInBackground $appliedWords $file $format $quality]
    }
    # No step of the package adds transparency: the result of an opaque
    # original is opaque.
    saveInBackground $result $file $format $quality $originalOpaque
}

# The format in which to write a file of this name; fails with why none.
proc ::viewer::formatToWrite {file} {
    set format [::zubphoto::formats::forWriting $file]
    if {$format ne ""} {
        return $format
    }
    set known [concat {*}[lmap each [::zubphoto::formats::names] {
        ::zubphoto::formats::extensions $each
    }]]
    error "no image format has the extension \"[file extension $file]\"; use one of\
        [join $known {, }]"
}

# The quality a format is written at: JPEG's and WebP's as last chosen;
# the others take none.
proc ::viewer::qualityOf {format} {
    variable jpegQuality
    variable webpQuality
    switch -- $format {
        jpeg {return $jpegQuality}
        webp {return $webpQuality}
    }
    return ""
}

# How a file was written, for the status line: its format, and for the
# formats that may lose detail whether and how much.
proc ::viewer::howWritten {format quality} {
    set description [::zubphoto::formats::description $format]
    switch -- $format {
        jpeg {return "$description, quality $quality"}
        webp {
            if {$quality eq "lossless"} {
                return "$description, lossless"
            }
            if {$quality eq ""} {
                return "$description, lossy at the format's own quality"
            }
            return "$description, lossy at quality $quality"
        }
        heic - avif {return "$description, lossy at the format's own quality"}
    }
    return $description
}
