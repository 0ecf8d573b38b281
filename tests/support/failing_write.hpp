// A stand-in for the DOS write service that fails when told to.
#pragma once

namespace faults {

struct WriteFault {
    int fail_call = 0;        // the dos::write call that fails, 1 for the first; 0 none
    long fail_byte = -1;      // or the call that would carry this byte of the file
    bool short_write = false; // it takes fewer bytes instead of failing
    bool fail_close = false;  // dos::close reports that data was lost
};

extern WriteFault fault;
extern int writes; // dos::write calls since the last reset
extern int closes;
extern long written; // bytes that reached the file

inline void reset(const WriteFault &f) {
    fault = f;
    writes = 0;
    closes = 0;
    written = 0;
}

} // namespace faults
