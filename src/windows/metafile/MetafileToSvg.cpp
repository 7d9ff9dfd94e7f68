// quelvo-metafile emf|wmf: reads a Windows metafile on standard input and
// writes it as SVG on standard output, through libemf2svg (EMF) or libwmf
// (WMF). The picture viewer runs this in a process of its own: a metafile
// from anywhere is parsed by C libraries, and a file that makes one of them
// fail must cost the viewer no more than a message.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <emf2svg.h>
#include <libwmf/api.h>
#include <libwmf/svg.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

// Far beyond any real metafile; more is refused rather than read.
constexpr std::size_t kMaxInput = 64u * 1024 * 1024;

bool ReadAll(std::vector<unsigned char>& data) {
    unsigned char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n == 0)
            return true;
        if (n < 0)
            return false;
        data.insert(data.end(), buffer, buffer + n);
        if (data.size() > kMaxInput)
            return false;
    }
}

bool WriteAll(const char* text, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, text, size);
        if (n <= 0)
            return false;
        text += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

int Fail(const char* reason) {
    std::fprintf(stderr, "%s\n", reason);
    return 1;
}

int FromEmf(std::vector<unsigned char>& data) {
    bool emfPlus = false;
    if (!emf2svg_is_emfplus(reinterpret_cast<char*>(data.data()), data.size(), &emfPlus))
        return Fail("not an Enhanced Metafile");
    generatorOptions options{};
    options.nameSpace = const_cast<char*>("svg");
    options.svgDelimiter = true;
    options.emfplus = emfPlus;
    char* svg = nullptr;
    std::size_t length = 0;
    const int ok =
        emf2svg(reinterpret_cast<char*>(data.data()), data.size(), &svg, &length, &options);
    if (!ok || svg == nullptr || length == 0) {
        std::free(svg);
        return Fail("the Enhanced Metafile could not be read");
    }
    const bool written = WriteAll(svg, length);
    std::free(svg);
    return written ? 0 : Fail("cannot write the picture");
}

int FromWmf(std::vector<unsigned char>& data) {
    wmfAPI_Options options{};
    options.function = wmf_svg_function;
    const unsigned long flags =
        WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
    wmfAPI* api = nullptr;
    if (wmf_api_create(&api, flags, &options) != wmf_E_None) {
        if (api)
            wmf_api_destroy(api);
        return Fail("the Windows Metafile reader could not start");
    }
    wmfD_Rect box{};
    bool ok = wmf_mem_open(api, data.data(), static_cast<long>(data.size())) == wmf_E_None &&
              wmf_scan(api, 0, &box) == wmf_E_None;
    unsigned int width = 0, height = 0;
    ok = ok && wmf_display_size(api, &width, &height, 96, 96) == wmf_E_None && width > 0 &&
         height > 0;
    char* svg = nullptr;
    unsigned long length = 0;
    if (ok) {
        wmf_svg_t* device = WMF_SVG_GetData(api);
        device->out = wmf_stream_create(api, nullptr); // to memory
        device->Description = const_cast<char*>("");
        device->bbox = box;
        device->width = width;
        device->height = height;
        device->flags |= WMF_SVG_INLINE_IMAGES;
        ok = device->out != nullptr && wmf_play(api, 0, &box) == wmf_E_None;
        if (device->out)
            wmf_stream_destroy(api, device->out, &svg, &length);
    }
    const bool written = ok && svg != nullptr && length > 0 && WriteAll(svg, length);
    wmf_api_destroy(api); // frees the text too: the library allocated it

    if (!ok || length == 0)
        return Fail("the Windows Metafile could not be read");
    return written ? 0 : Fail("cannot write the picture");
}

} // namespace

#if defined(__SANITIZE_ADDRESS__)
// A one-shot converter: what the libraries leave allocated at exit is no
// fault of ours, and the process is gone a moment later anyway.
extern "C" int __lsan_is_turned_off() {
    return 1;
}
#endif

int main(int argc, char** argv) {
    // A hostile file may make a parser spin or grow: bounded here, the
    // viewer sees a failed conversion instead of a machine brought down.
    const rlimit cpu{10, 10};
    ::setrlimit(RLIMIT_CPU, &cpu);
#if !defined(__SANITIZE_ADDRESS__) // the sanitizer maps far more address space
    const rlimit memory{1024ul * 1024 * 1024, 1024ul * 1024 * 1024};
    ::setrlimit(RLIMIT_AS, &memory);
#endif

    if (argc != 2 || (std::strcmp(argv[1], "emf") != 0 && std::strcmp(argv[1], "wmf") != 0))
        return Fail("usage: quelvo-metafile emf|wmf < METAFILE > SVG");
    std::vector<unsigned char> data;
    if (!ReadAll(data))
        return Fail("cannot read the metafile");
    if (data.empty())
        return Fail("the file is empty");
    return std::strcmp(argv[1], "emf") == 0 ? FromEmf(data) : FromWmf(data);
}
