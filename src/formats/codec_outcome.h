// How a decode ends, as every codec here tells it, and the size that a Tk
// photo keeps, with nothing of Tcl or Tk: each codec checks a file's
// declared size against it before anything of that size is allocated, and
// the format layer maps each verdict to its error once (format_common).

#ifndef ZUBPHOTO_CODEC_OUTCOME_H
#define ZUBPHOTO_CODEC_OUTCOME_H

#include <cstddef>

namespace zubcodec {

// Room for any message of a codec's, its library's own included.
constexpr std::size_t MESSAGE_BYTES = 320;

// Not "Status", which X11 defines as a macro.
enum class Verdict {
    Done,         // read; of a declaration: of the format, and to be read
    NotOfFormat,  // the bytes are not of the format
    Incomplete,   // of a declaration only: the bytes so far end before it does
    Damaged,      // not sound, or cut short
    Unsupported,  // of a kind that is not read
    SideLimit,    // a side over what a photo keeps
    BufferLimit,  // more pixels than a photo's buffer keeps
    CodecLimit,   // over a limit that the codec's library keeps to
    NoMemory,     // memory ran out
    Stopped,      // the receiver of the rows stopped the decode for a reason of its own
    Unreadable,   // the file could not be read
};

// A verdict with what goes with it: the size the file declares (or, done,
// the size it is read at), once known, and why where it is not Done.
struct Outcome {
    Verdict verdict;
    int width;
    int height;
    char message[MESSAGE_BYTES];
};

// Whether data of size bytes is all of a file of total bytes, 0 while the
// file's size is not known: what a declaration of the start of a file goes
// by.
inline bool isWhole(std::size_t size, std::size_t total)
{
    return total != 0 && size >= total;
}

// An outcome of the verdict, without a size, its message made as printf
// makes it.
Outcome outcomeOf(Verdict verdict, const char *message, ...)
    __attribute__((format(printf, 2, 3)));

// Whether a Tk photo keeps an image of width x height pixels: Done, or the
// limit it meets (a side over 32767 first, then a buffer over 2 GiB), with
// the size and the message that says so. Sides must be positive.
Outcome photoKeeps(long long width, long long height);

}  // namespace zubcodec

#endif
