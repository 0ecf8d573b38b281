// Replaces src/msdos/file_write.cpp in a bitpane built for tests: every write
// goes straight to the file, and with BITPANE_PAUSE naming a folder the save
// stops after its first write, with the file half made, until the test lets
// it go on. The test makes the file <folder>/writing to say it has stopped
// and waits for <folder>/go.
#include "msdos/dos.hpp"
#include "msdos/host.hpp"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void pause_once() {
    static bool paused;
    const char *folder = std::getenv("BITPANE_PAUSE");
    if (paused || folder == nullptr) return;
    paused = true;
    std::string writing = std::string(folder) + "/writing", go = std::string(folder) + "/go";
    close(open(writing.c_str(), O_WRONLY | O_CREAT, 0600));
    struct stat st;
    for (int i = 0; i < 6000 && stat(go.c_str(), &st) != 0; ++i) {
        timespec tick = {0, 10000000};
        nanosleep(&tick, nullptr);
    }
}

} // namespace

namespace dos {

int write(std::int16_t handle, const void *data, unsigned size) {
    const char *bytes = static_cast<const char *>(data);
    for (unsigned done = 0; done < size;) {
        ssize_t n = ::write(handle, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        done += static_cast<unsigned>(n);
    }
    pause_once();
    return static_cast<int>(size);
}

int close(std::int16_t handle) {
    if (::close(handle) != 0) return -1;
    made_whole(handle);
    return 0;
}

} // namespace dos
