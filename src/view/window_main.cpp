// bitpane-view-window: the window of bitpane-view, a program of its own so
// that bitpane-view loads SDL only when a window is asked for. bitpane-view
// runs it in its own place with the command line it was given.
#include "options.hpp"
#include "pc98/screen_file.hpp"
#include "read_screen.hpp"
#include "window.hpp"

int main(int argc, char **argv) {
    view::Options opt;
    if (int status = view::parse_options(argc, argv, &opt); status != 0) return status;
    char path[pc98::kPathMax];
    bool by_default = false;
    if (int status = view::find_screen(opt, path, sizeof path, &by_default); status != 0)
        return status;
    view::screen_at_default_place(by_default);
    // The window is a monitor: it opens whether or not there is a screen.
    return view::run_window(path, opt.shape, opt.fullscreen);
}
