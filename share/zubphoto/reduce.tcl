# reduce.tcl --
#
#	Averaged reductions of photos, shared by the programs: a photo brought
#	down to a size by exact halvings (the package's -scale 50, the mean of
#	each 2 x 2 block) and then one whole-percentage step from the last
#	halving (an enlargement to twice it and one more halving, which
#	averages), so that every pixel of the result stands for the whole area
#	of the original it covers. A plain whole-percentage reduction samples
#	four pixels whatever that area, which aliases small thumbnails.
#
#	Needs the ZUBPhoto package in the interpreter that runs the steps;
#	plan, fitSize and jpegScale are arithmetic alone. readJpeg and
#	readJpegs need metadata.tcl and the zubphoto::jpeg package.

namespace eval ::zubphoto::reduce {
    # How many times the fitted size, on each side, a JPEG decoded reduced
    # in the DCT is still to be: the averaged reduction then makes at least
    # one exact halving of its own, which keeps the DCT's own reduction
    # (sharper than a mean, with ringing at edges) out of the result.
    variable jpegMargin 2
}

# The largest size of the same shape as width x height that fits inside
# boxWidth x boxHeight, each side at least 1 pixel; the image's own size
# when it fits already.
proc ::zubphoto::reduce::fitSize {width height boxWidth boxHeight} {
    if {$width <= $boxWidth && $height <= $boxHeight} {
        return [list $width $height]
    }
    # The side that meets the box first takes its length; the other side
    # keeps the shape, rounded down.
    if {wide($boxWidth) * $height <= wide($boxHeight) * $width} {
        set fittedWidth $boxWidth
        set fittedHeight [expr {max(1, wide($height) * $boxWidth / $width)}]
    } else {
        set fittedHeight $boxHeight
        set fittedWidth [expr {max(1, wide($width) * $boxHeight / $height)}]
    }
    list $fittedWidth $fittedHeight
}

# How one side of length side comes down to at most target: the number of
# halvings, and the percentage of the one step after them (100 for none),
# the largest at which the side stays within the target.
proc ::zubphoto::reduce::sidePlan {side target} {
    set halvings 0
    while {$side / 2 >= $target && $side / 2 >= 1} {
        set side [expr {$side / 2}]
        incr halvings
    }
    set percent 100
    while {$percent > 1 && $side * $percent / 100 > $target} {
        incr percent -1
    }
    list $halvings $percent
}

# The size that the steps of plan make of a width x height photo for at
# most targetWidth x targetHeight: each halving takes a side down to its
# half, rounded down, and the last step to its percentage.
proc ::zubphoto::reduce::reducedSize {width height targetWidth targetHeight} {
    lmap side [list $width $height] target [list $targetWidth $targetHeight] {
        lassign [sidePlan $side $target] halvings percent
        expr {($side >> $halvings) * $percent / 100}
    }
}

# The steps that bring a width x height photo to at most targetWidth x
# targetHeight: a list of option lists for ZUB::imgtransform, halvings of
# both sides first, then of the one side that needs more, then the last
# step. Empty when the photo is within the target already.
proc ::zubphoto::reduce::plan {width height targetWidth targetHeight} {
    lassign [sidePlan $width $targetWidth] halvingsX percentX
    lassign [sidePlan $height $targetHeight] halvingsY percentY
    set steps {}
    set both [expr {min($halvingsX, $halvingsY)}]
    for {set n 0} {$n < $both} {incr n} {
        lappend steps {-scale 50}
    }
    for {set n $both} {$n < $halvingsX} {incr n} {
        lappend steps {-scalex 50 -scaley 100}
    }
    for {set n $both} {$n < $halvingsY} {incr n} {
        lappend steps {-scalex 100 -scaley 50}
    }
    if {$percentX == $percentY && $percentX < 100} {
        lappend steps [list -scale $percentX]
    } elseif {$percentX != $percentY} {
        lappend steps [list -scalex $percentX -scaley $percentY]
    }
    return $steps
}

# The percentages of a step, across and down.
proc ::zubphoto::reduce::stepPercentages {step} {
    if {[dict exists $step -scale]} {
        return [lrepeat 2 [dict get $step -scale]]
    }
    list [dict get $step -scalex] [dict get $step -scaley]
}

# The steps, with a last step between a half and the whole made as an
# enlargement to twice its percentages and a halving, where that
# enlargement is no larger than the width x height photo the steps start
# from. Between 50 and 100 % the commands take one pixel of the source for
# each of the result, which drops rows and columns of fine detail (a
# plain sampling that aliases it); a halving of the enlargement averages
# the source pixels that each result pixel covers. The size is the same:
# W * 2p / 100 halved is W * p / 100, both truncated.
proc ::zubphoto::reduce::averagedLastStep {width height steps} {
    set sideX $width
    set sideY $height
    foreach step [lrange $steps 0 end-1] {
        lassign [stepPercentages $step] percentX percentY
        set sideX [expr {$sideX * $percentX / 100}]
        set sideY [expr {$sideY * $percentY / 100}]
    }
    lassign [stepPercentages [lindex $steps end]] percentX percentY
    set enlargedX [expr {$percentX * 2}]
    set enlargedY [expr {$percentY * 2}]
    if {!(($percentX > 50 && $percentX < 100) || ($percentY > 50 && $percentY < 100))
            || min($percentX, $percentY) < 50
            || $sideX * $enlargedX / 100 > $width || $sideY * $enlargedY / 100 > $height} {
        return $steps
    }
    set enlargement [expr {$enlargedX == $enlargedY ? [list -scale $enlargedX]
                           : [list -scalex $enlargedX -scaley $enlargedY]}]
    concat [lrange $steps 0 end-1] [list $enlargement {-scale 50}]
}

# Makes dst the averaged reduction of src to at most targetWidth x
# targetHeight (src itself when dst is src); src is left as it was
# otherwise. A photo within the target is copied as it is. Returns dst.
proc ::zubphoto::reduce::toSize {src dst targetWidth targetHeight} {
    foreach side [list $targetWidth $targetHeight] {
        if {![string is integer -strict $side] || $side < 1} {
            return -code error "bad target size \"$targetWidth x $targetHeight\": expected two whole numbers of at least 1"
        }
    }
    set steps [plan [image width $src] [image height $src] $targetWidth $targetHeight]
    if {[llength $steps] == 0} {
        if {$dst ne $src} {
            ZUB::imgcopy $src $dst
        }
        return $dst
    }
    set steps [averagedLastStep [image width $src] [image height $src] $steps]
    # The first step reads src and writes dst, the others work in place.
    set steps [lassign $steps first]
    ZUB::imgcopy $src $dst {*}$first
    foreach step $steps {
        ZUB::imgtransform $dst {*}$step
    }
    return $dst
}

# Makes dst the averaged reduction of src that fits inside boxWidth x
# boxHeight, of src's shape and as large as the steps allow. Returns dst.
proc ::zubphoto::reduce::fit {src dst boxWidth boxHeight} {
    toSize $src $dst {*}[fitSize [image width $src] [image height $src] $boxWidth $boxHeight]
}

# The largest reduction in the DCT, as the denominator 8, 4, 2 or 1, at
# which a width x height JPEG still decodes (each side rounded up) to at
# least jpegMargin times the size that fits inside the box, on each side.
# The box is taken both ways round, so that the choice holds whatever
# quarter turn the file's orientation asks for after the read.
proc ::zubphoto::reduce::jpegScale {width height boxWidth boxHeight} {
    variable jpegMargin
    lassign [fitSize $width $height $boxWidth $boxHeight] fittedWidth fittedHeight
    lassign [fitSize $width $height $boxHeight $boxWidth] turnedWidth turnedHeight
    set needWidth [expr {$jpegMargin * max($fittedWidth, $turnedWidth)}]
    set needHeight [expr {$jpegMargin * max($fittedHeight, $turnedHeight)}]
    foreach denominator {8 4 2} {
        if {($width + $denominator - 1) / $denominator >= $needWidth
                && ($height + $denominator - 1) / $denominator >= $needHeight} {
            return $denominator
        }
    }
    return 1
}

# The denominator at which readJpeg reads the JPEG file for a fit inside
# the box; an error when zubjpeg does not read the file (not a gray or
# colour JPEG of 8-bit samples).
proc ::zubphoto::reduce::jpegFileScale {file boxWidth boxHeight} {
    lassign [zubphoto::metadata::jpegFrame $file] width height components precision
    if {$components ni {1 3} || $precision != 8} {
        return -code error "not a gray or colour JPEG of 8-bit samples"
    }
    jpegScale $width $height $boxWidth $boxHeight
}

# Reads the JPEG file into photo (a new photo when none is given) by
# zubphoto::jpeg's zubjpeg format, reduced in the DCT as far as jpegScale
# allows for a fit inside the box (either way round); returns the photo.
# Fails when that package is not at hand or the file is not a gray or
# colour JPEG of 8-bit samples (all that zubjpeg reads), so that the
# caller can read it another way; a new photo is then not made.
proc ::zubphoto::reduce::readJpeg {file boxWidth boxHeight {photo {}}} {
    package require zubphoto::jpeg
    set format [list zubjpeg -scale 1/[jpegFileScale $file $boxWidth $boxHeight]]
    if {$photo eq ""} {
        return [image create photo -file $file -format $format]
    }
    $photo read $file -format $format
    return $photo
}

# Reads each JPEG file into its photo of the list photos as readJpeg
# does, the files decoded at once in zubphoto::jpeg's threads. Returns
# for each file the empty string when it was read, else why not, its
# photo then left as it was, so that the caller can read it another way.
proc ::zubphoto::reduce::readJpegs {files boxWidth boxHeight photos} {
    package require zubphoto::jpeg
    set outcomes {}
    set reads {}
    set places {}
    foreach file $files photo $photos {
        if {[catch {jpegFileScale $file $boxWidth $boxHeight} scale]} {
            lappend outcomes $scale
            continue
        }
        lappend places [llength $outcomes]
        lappend outcomes {}
        lappend reads [list $photo $file 1/$scale]
    }
    foreach place $places outcome [zubphoto::jpeg::readfiles $reads] {
        lset outcomes $place $outcome
    }
    return $outcomes
}
