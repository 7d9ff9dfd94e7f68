#include "search/SearchProgress.h"

#include "ResStrings.h"
#include "search/Crc32.h"
#include "search/SizeText.h"

#include <string_view>

namespace quelvo {

std::string StatusText(const SearchProgress& progress, char decimalSeparator) {
    std::string text;
    switch (progress.Phase) {
    case SearchPhase::Walk: {
        const std::string_view format = ResStrings::StatusSearchingIn;
        const std::size_t at = format.find("%s");
        text.reserve(format.size() + progress.Path.size());
        text.append(format.substr(0, at));
        text.append(progress.Path);
        text.append(format.substr(at + 2));
        break;
    }
    case SearchPhase::SizePass:
        text.append(ResStrings::StatusComparing);
        text.append(progress.Path);
        text.append(ResStrings::StatusSizeSuffix);
        text.append(SizeText(progress.Size, decimalSeparator));
        break;
    case SearchPhase::ChecksumPass:
        text.append(ResStrings::StatusComparing);
        text.append(progress.Path);
        text.append(ResStrings::StatusCrcSuffix);
        text.append(CrcText(progress.Crc32));
        break;
    case SearchPhase::Idle:
    case SearchPhase::MediaTest:
        break;
    }
    return text;
}

} // namespace quelvo
