// The system's write, as the save's file meets it, with knobs: a disk that
// fills up, a write that takes only part of what it is given and goes on
// (NFS, FUSE), a save that stops half-way until the test lets it go on, a
// close that reports lost data. Linked with --wrap=open,write,close (the
// target write_fake), it acts on the one file a run creates with O_EXCL, the
// save's; every other descriptor is left alone. The real DOS write service
// runs above it.
#pragma once

namespace write_fake {

struct Knobs {
    // A full disk: the file takes the bytes before this one, then each write
    // fails with ENOSPC. -1: never full.
    long full_at = -1;
    // Or write call n to the file fails with EIO (1 for the first); 0 none.
    int fail_call = 0;
    // Each write takes at most this many bytes; the caller must go on with
    // the rest. 0: all of them.
    unsigned most = 0;
    bool fail_close = false; // close reports EIO, after closing
    // A folder: after the first write the fake makes <pause>/writing and
    // waits (60 s at most) for <pause>/go. nullptr: no pause.
    const char *pause = nullptr;
};

// What the file met since the last reset.
struct Seen {
    int writes = 0;
    int closes = 0;
    long written = 0; // bytes that reached the file
};

extern Knobs knobs;
extern Seen seen;

// New knobs, and what was seen forgotten. The built test program takes its
// knobs from the environment instead: BITPANE_PAUSE (a folder),
// BITPANE_WRITE_MOST, BITPANE_WRITE_FULL_AT.
void reset(const Knobs &k);

} // namespace write_fake
