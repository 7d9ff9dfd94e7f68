// libFuzzer target for the RTF reader: any bytes must parse without a crash,
// a hang or undefined behaviour, and give text whose size is bounded by the
// input's.
#include "windows/preview/RtfReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const rtf::Document doc = rtf::Parse(bytes);
    // Every character comes from at least one input byte; paragraphs too.
    std::size_t characters = 0;
    for (const auto& para : doc.paragraphs)
        for (const auto& run : para.runs)
            characters += run.text.size();
    if (characters > size || doc.paragraphs.size() > size + 1)
        std::abort();
    (void)rtf::LooksLikeRtf(bytes);
    return 0;
}
