// The console: standard output, as DOS writes it in text mode. Redirected,
// the bytes are exactly the program's (code page 932, CR LF). On a terminal
// the program's own text is shown in the terminal's character set.
#include "common/write_all.hpp"
#include "msdos/dos.hpp"
#include "msdos/host.hpp"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <strings.h>
#include <termios.h>
#include <unistd.h>
#include <wchar.h>
#include <wctype.h>

namespace dos {

static bool ready;
static iconv_t to_terminal = reinterpret_cast<iconv_t>(-1); // none: bytes as they are
static bool terminal;
// A terminal that turns LF into CR LF itself is sent LF alone: it must get
// one CR LF, not CR CR LF.
static const char *line_end = "\r\n";
static std::size_t line_end_size = 2;
// Set while stdout is in use, and for good once the run's output is finished:
// a signal handler then leaves stdout alone.
static volatile sig_atomic_t busy;

static bool is_sjis(const char *codeset) {
    static const char *const names[] = {"SHIFT_JIS", "SHIFT-JIS",   "SJIS",
                                        "CP932",     "WINDOWS-31J", "MS_KANJI"};
    for (const char *n : names)
        if (strcasecmp(codeset, n) == 0) return true;
    return false;
}

// A converter that can show every kind of character the program's texts
// use (kana, kanji, full-width signs), tried with a sample of them.
static iconv_t converter(const char *codeset) {
    iconv_t cd = iconv_open(codeset, "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) return cd;
    // "ファイル名が変です。はい☆ミ「」＞＜‥？"
    char sample[] = "\x83\x74\x83\x40\x83\x43\x83\x8b\x96\xbc\x82\xaa\x95\xcf\x82\xc5\x82\xb7"
                    "\x81\x42\x82\xcd\x82\xa2\x81\x99\x83\x7e\x81\x75\x81\x76\x81\x84\x81\x83"
                    "\x81\x64\x81\x48";
    char out[128];
    char *in = sample, *o = out;
    std::size_t inleft = sizeof sample - 1, outleft = sizeof out;
    if (iconv(cd, &in, &inleft, &o, &outleft) == static_cast<std::size_t>(-1)) {
        iconv_close(cd);
        return reinterpret_cast<iconv_t>(-1);
    }
    return cd;
}

static void setup() {
    ready = true;
    if (!isatty(STDOUT_FILENO)) return;
    terminal = true;
    termios t;
    if (tcgetattr(STDOUT_FILENO, &t) == 0 && (t.c_oflag & OPOST) && (t.c_oflag & ONLCR)) {
        line_end = "\n";
        line_end_size = 1;
    }
    setlocale(LC_CTYPE, "");
    const char *codeset = nl_langinfo(CODESET);
    if (is_sjis(codeset)) return;
    to_terminal = converter(codeset);
    if (to_terminal == reinterpret_cast<iconv_t>(-1)) to_terminal = converter("UTF-8");
}

// Output is gathered here: a terminal gets each print in one write, a file
// or pipe the output of many. stdio is not used, as it drops what a
// non-blocking descriptor does not take.
static char out[4096];
static std::size_t used;

// Whether the terminal's cursor is past the start of a line; escape
// sequences do not count as text.
static bool line_open;
static int escape_state; // 1 after ESC, 2 inside ESC [

static void follow_line(const char *bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (escape_state == 1)
            escape_state = c == '[' ? 2 : 0;
        else if (escape_state == 2)
            escape_state = c >= 0x40 && c <= 0x7E ? 0 : 2;
        else if (c == 0x1B)
            escape_state = 1;
        else
            line_open = c != '\n' && c != '\r';
    }
}

static void flush() {
    if (terminal) follow_line(out, used);
    bitpane::write_all(STDOUT_FILENO, out, used); // a failed write is not detected
    used = 0;
}

static void put_raw(const char *text, std::size_t size) {
    while (size > 0) {
        if (used == sizeof out) flush();
        std::size_t n = size < sizeof out - used ? size : sizeof out - used;
        memcpy(out + used, text, n);
        used += n;
        text += n;
        size -= n;
    }
}

// A name may hold bytes that DOS names never do: on a terminal each
// character that the locale cannot show as a printable one (a control, a
// byte of no valid character) is shown as ?, as ls does, so that a name
// cannot drive the terminal.
static void put_name(const char *name, std::size_t size) {
    if (!terminal) {
        put_raw(name, size);
        return;
    }
    mbstate_t state = {};
    while (size > 0) {
        wchar_t c;
        std::size_t n = mbrtowc(&c, name, size, &state);
        bool shown = n <= size && n > 0 && iswprint(static_cast<wint_t>(c));
        if (n > size || n == 0) {
            n = 1; // no valid character begins here: one ? for the byte
            state = {};
        }
        if (shown)
            put_raw(name, n);
        else
            put_raw("?", 1);
        name += n;
        size -= n;
    }
}

static void put_converted(const char *text, std::size_t size) {
    char *in = const_cast<char *>(text);
    while (size > 0) {
        if (sizeof out - used < 16) flush();
        char *o = out + used;
        std::size_t room = sizeof out - used;
        std::size_t rc = iconv(to_terminal, &in, &size, &o, &room);
        used = static_cast<std::size_t>(o - out);
        if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
            put_raw(in, 1); // not code page 932: show the byte as it is
            ++in;
            --size;
        }
    }
}

// The program's own text: LF becomes CR LF, then the character set.
static void put_text(const char *text, std::size_t size) {
    while (size > 0) {
        const char *lf = static_cast<const char *>(memchr(text, '\n', size));
        std::size_t n = lf != nullptr ? static_cast<std::size_t>(lf - text) : size;
        if (to_terminal == reinterpret_cast<iconv_t>(-1))
            put_raw(text, n);
        else
            put_converted(text, n);
        if (lf == nullptr) return;
        put_raw(line_end, line_end_size);
        text += n + 1;
        size -= n + 1;
    }
}

static void put_number(int value) {
    char digits[12];
    char *p = digits + sizeof digits;
    unsigned v = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    do *--p = static_cast<char>('0' + v % 10);
    while ((v /= 10) != 0);
    if (value < 0) *--p = '-';
    put_raw(p, static_cast<std::size_t>(digits + sizeof digits - p));
}

void print(const char *format, ...) {
    if (!ready) setup();
    busy = 1;
    va_list args;
    va_start(args, format);
    const char *text = format;
    for (const char *p = format; *p != '\0'; ++p) {
        if (p[0] != '%' || (p[1] != 's' && p[1] != 'd')) continue;
        put_text(text, static_cast<std::size_t>(p - text));
        if (p[1] == 's') {
            const char *arg = va_arg(args, const char *);
            put_name(arg, strlen(arg)); // already in the locale's characters
        } else {
            put_number(va_arg(args, int));
        }
        text = ++p + 1;
    }
    put_text(text, strlen(text));
    va_end(args);
    if (terminal) flush();
    busy = 0;
}

void flush_console() {
    if (busy) return;
    busy = 1;
    flush();
    busy = 0;
}

// At exit, and when a run is ended from outside: as the DOS prompt, the
// shell's starts on a line of its own.
void finish_output() {
    if (busy) return;
    busy = 1;
    if (terminal && line_open) put_raw(line_end, line_end_size);
    flush();
}

} // namespace dos
