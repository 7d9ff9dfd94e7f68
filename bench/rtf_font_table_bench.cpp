// The RTF reader on a crafted file whose font table holds N fonts, each used
// once in the text: rtf_font_table_bench [N...] (default 20000 40000 80000
// 160000). Time per font should stay flat as N doubles.
#include "windows/preview/RtfReader.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string CraftedRtf(int fonts) {
    std::string rtf = "{\\rtf1\\ansi{\\fonttbl";
    for (int i = 0; i < fonts; ++i)
        rtf += "{\\f" + std::to_string(i) + " Font " + std::to_string(i) + ";}";
    rtf += "}";
    for (int i = 0; i < fonts; ++i)
        rtf += "\\f" + std::to_string(i) + " x";
    rtf += "}";
    return rtf;
}

} // namespace

int main(int argc, char* argv[]) {
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {20000, 40000, 80000, 160000};
    std::printf("%10s %12s %10s %14s\n", "fonts", "bytes", "seconds", "ns per font");
    for (const int fonts : sizes) {
        const std::string rtf = CraftedRtf(fonts);
        const auto start = std::chrono::steady_clock::now();
        const rtf::Document doc = rtf::Parse(rtf);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (doc.paragraphs.empty())
            return 1;
        std::printf("%10d %12zu %10.3f %14.1f\n", fonts, rtf.size(), seconds,
                    seconds * 1e9 / fonts);
    }
    return 0;
}
