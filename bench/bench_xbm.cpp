// The XBM reader's throughput in bytes of text and the writer's in values,
// with the screen in memory and the files on tmpfs. The program's output goes
// to standard output, the report to standard error: run with >/dev/null.
#include "bitmap/xbm_reader.hpp"
#include "bitmap/xbm_writer.hpp"
#include "pc98/host.hpp"
#include "pc98/screen_file.hpp"
#include "support/screen_image.hpp"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

static unsigned char screen[pc98::kScreenFileSize];
static char dir[] = "/dev/shm/bitpane-bench.XXXXXX";
static char picture[128]; // the 640 x 400 XBM text, as the writer lays it out
static char output[64];   // what the writer benchmark saves, without ".xbm"
static char output_file[128];
static long picture_size;

// Plane G gets a pattern that uses every hex digit; the writer saves it.
static void make_picture() {
    unsigned char *g = screen + ScreenImage::offset(2, 0);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 80; ++x) g[y * 80 + x] = static_cast<unsigned char>(x * 37 + y * 11);
    char name[64];
    snprintf(name, sizeof name, "%s/pic", dir);
    snprintf(picture, sizeof picture, "%s.xbm", name);
    bitpane::save_bitmapdata(name, 640, 400);
    struct stat st;
    if (stat(picture, &st) != 0) {
        perror(picture);
        std::exit(1);
    }
    picture_size = st.st_size;
}

static void reader(benchmark::State &state) {
    for (auto _ : state) bitpane::load_bitmapdata(picture, 0, 0);
    double megabytes = static_cast<double>(state.iterations() * picture_size) / 1e6;
    state.counters["text_MB"] = benchmark::Counter(megabytes, benchmark::Counter::kIsRate);
}
BENCHMARK(reader);

static void writer(benchmark::State &state) {
    for (auto _ : state) {
        bitpane::save_bitmapdata(output, 640, 400);
        state.PauseTiming();
        unlink(output_file); // a save never overwrites
        state.ResumeTiming();
    }
    double values = static_cast<double>(state.iterations() * 80 * 400);
    state.counters["values"] = benchmark::Counter(values, benchmark::Counter::kIsRate);
}
BENCHMARK(writer);

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (mkdtemp(dir) == nullptr) {
        perror(dir);
        return 1;
    }
    snprintf(output, sizeof output, "%s/out", dir);
    snprintf(output_file, sizeof output_file, "%s.xbm", output);
    pc98::attach_screen(screen);
    make_picture();
    benchmark::ConsoleReporter report(benchmark::ConsoleReporter::OO_None);
    report.SetOutputStream(&std::cerr);
    report.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&report);
    benchmark::Shutdown();
    fflush(stdout);
    unlink(picture);
    unlink(output_file);
    rmdir(dir);
    return 0;
}
