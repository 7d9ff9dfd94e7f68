/*
 * Builds the status line from the run's phase and the subject fields that phase uses: the path
 * alone during the walk, the path with size or checksum in the two passes.
 */
#include "search/SearchProgress.h"

#include "FillText.h"
#include "ResStrings.h"
#include "search/Crc32.h"
#include "search/SizeText.h"

namespace quelvo {

std::string StatusText(const SearchProgress& progress, char decimalSeparator) {
    std::string text;
    switch (progress.Phase) {
    case SearchPhase::Walk:
        text = FillText(ResStrings::StatusSearchingIn, {progress.Path});
        break;
    case SearchPhase::SizePass:
        text.append(ResStrings::StatusComparing);
        text.append(progress.Path);
        text.append(ResStrings::StatusSizeSuffix);
        // The separator matters in this phase alone: 1536 bytes with ',' reads "1,5".
        text.append(SizeText(progress.Size, decimalSeparator));
        break;
    case SearchPhase::ChecksumPass:
        text.append(ResStrings::StatusComparing);
        text.append(progress.Path);
        text.append(ResStrings::StatusCrcSuffix);
        text.append(CrcText(progress.Crc32));
        break;
    // No default label: a phase without a case also gives empty text.
    case SearchPhase::Idle:
    case SearchPhase::MediaTest:
        break;
    }
    return text;
}

} // namespace quelvo
