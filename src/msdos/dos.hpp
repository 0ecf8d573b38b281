// The DOS services the program uses: console, keyboard, files, the file
// name parser and the process end.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace dos {

// File Control Block, as the name parser fills it.
struct fcb {
    std::uint8_t fcb_drive;
    char fcb_name[8];
    char fcb_ext[3];
    std::uint16_t fcb_curblk;
    std::uint16_t fcb_recsize;
    std::uint32_t fcb_filsize;
    std::uint16_t fcb_date;
    char fcb_resv[10];
    std::uint8_t fcb_currec;
    std::uint32_t fcb_random;
} __attribute__((packed));
static_assert(sizeof(fcb) == 37);

// Formatted print of the program's own text to standard output, with %s
// (written as given; on a terminal each control byte as ?) and %d. "\n" of
// the format goes out as CR LF.
void print(const char *format, ...);

// One key without echo and without Ctrl-C checking; 1Ah at end of input.
int getch();

// Parses a file name into *block (INT 21h function 29h). Returns the first
// character not parsed, or nullptr when the name cannot be parsed.
const char *parsfnm(const char *name, fcb *block, int option);

// A short line is copied this many bytes at a time.
constexpr std::size_t kSpare = 80;

// The DOS library's stream for reading, with a large buffer of its own. As
// stdio's getc, read_line is inline where it is simple; only the library
// looks at the fields.
struct FILE {
    int handle;
    bool ended;                // the file has ended, or cannot be read further
    std::size_t start, end;    // the bytes not yet taken
    std::size_t clean;         // from start to here no NUL
    char data[32768 + kSpare]; // read 32 KiB at most, with kSpare to copy beyond it
};

// An existing file opened for reading without translation, or nullptr. One
// is open at a time: read it with read_line and close it with fclose. As on
// DOS, the name is blind to case: when no entry has it (or only a dangling
// link), the first entry of its folder in byte order whose name differs
// from it only in the case of ASCII letters is opened. errno is ENOENT when
// neither names a file.
FILE *open_read(const char *name);
// What a name names, without opening it: 1 a regular file, 0 an entry of
// another kind or one that cannot be looked at, -1 no file (no entry, or
// only a dangling link). any_case looks as open_read does.
int find_file(const char *name, bool any_case);
// Reads from the stream as fgets(line, size, stream) does: at most size - 1
// characters, up to and including the next LF, then a NUL. Returns the
// length of the line as a text (up to its first NUL), or -1 when the file
// has ended before any character. A pipe or a device is read no further
// than the line needs.
inline int read_line(FILE *stream, char *line, int size);
// The general case of read_line: a line of 80 characters or more, one not
// yet whole in the buffer, or one that holds a NUL.
int read_piece(FILE *stream, char *line, int size);

inline int read_line(FILE *stream, char *line, int size) {
    // The usual line: shorter than 80 characters, whole in the buffer, no
    // NUL in it. A copy of a fixed size takes a few moves; the line end is
    // then looked for in the copy.
    if (size > static_cast<int>(kSpare)) {
        memcpy(line, stream->data + stream->start, kSpare);
        std::size_t have = stream->end - stream->start;
        auto lf = static_cast<char *>(memchr(line, '\n', have < kSpare ? have : kSpare));
        if (lf != nullptr) [[likely]] {
            auto n = static_cast<std::size_t>(lf - line) + 1;
            if (stream->clean >= stream->start + n) [[likely]] {
                stream->start += n;
                line[n] = '\0';
                return static_cast<int>(n);
            }
        }
    }
    return read_piece(stream, line, size);
}
// The handle the stream reads.
int fileno(FILE *stream);
void fclose(FILE *stream);
// A new file for raw output that must not exist yet; its handle, or -1.
std::int16_t create_new(const char *name);
// Bytes taken, or -1 on failure.
int write(std::int16_t handle, const void *data, unsigned size);
// 0, or -1 when what was written could not all reach the file.
int close(std::int16_t handle);
void unlink(const char *name);

// Ends the process: flushes standard output, closes the streams.
[[noreturn]] void exit(int status);

} // namespace dos
