# all.tcl --
#
#	Runs every tests/*.test file, each in its own tclsh, and exits with a
#	non-zero status when any test fails or any file cannot run. The
#	package is found through TCLLIBPATH (the build folder).

package require tcltest 2.5
namespace import ::tcltest::*

# Files the tests make go to a folder of their own, removed afterwards.
set scratch [file join [pwd] tcltest-scratch]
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
}

runAllTests
file delete -force $scratch
exit $::failed
