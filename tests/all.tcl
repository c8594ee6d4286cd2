# all.tcl --
#
#	Runs every tests/*.test file, each in its own tclsh, and exits with a
#	non-zero status when any test fails or any file cannot run. The
#	package is found through TCLLIBPATH (the build folder).

package require tcltest 2.5
namespace import ::tcltest::*

# Files the tests make go to a folder of their own, removed afterwards.
set scratch [file join [pwd] tcltest-scratch-[pid]]
file delete -force $scratch
file mkdir $scratch
configure -testdir [file dirname [file normalize [info script]]] -tmpdir $scratch {*}$argv

set ::failed 0
proc ::tcltest::cleanupTestsHook {} {
    variable numTests
    variable failFiles
    if {$numTests(Failed) > 0 || [llength $failFiles] > 0} {
        set ::failed 1
    }
    # A file that dies (a crash, a sanitizer's abort, a non-zero exit) has
    # no failed test to count; runAllTests keeps it in a local list.
    if {[uplevel 2 {info exists testFileFailures}]} {
        set ::failed 1
    }
}

runAllTests
file delete -force $scratch
exit $::failed
