#pragma once
#include <QString>
#include <string_view>

namespace platform {

// Paths and tags are kept as the bytes the file system or the tag gave us.
// For display they are read as UTF-8 (the encoding Qt 6 assumes for file
// names on Linux). A byte that is not part of a valid UTF-8 sequence is shown
// as \xNN (upper-case hex) rather than dropped or merged into one U+FFFD, so
// two names that differ only in such bytes still look different. Display
// only: every action and the saved list use the bytes themselves.
QString DisplayTextOfBytes(std::string_view bytes);

// text as one line with every control character visible: a C0 control or
// DEL as its control picture (U+2400 to U+241F, U+2421: a line feed shows
// as U+240A), and a character that has no picture but breaks or hides
// text (a C1 control, U+2028, U+2029) as its UTF-8 bytes in the \xNN form
// above. For names and the texts that quote them; not for a text whose own
// line breaks are meant.
QString OneLineText(const QString& text);

// A tooltip that shows text as it is. Qt draws a tooltip as rich text when
// it looks like some ("<b>x</b>" in a name): such a text is then handed
// over as the HTML of itself. Any other text stays as it is.
QString PlainToolTip(const QString& text);

// DisplayTextOfBytes, then OneLineText: how a name shows in a list, a
// status bar, a message or a report line.
QString DisplayLineOfBytes(std::string_view bytes);

} // namespace platform
