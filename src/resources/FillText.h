#pragma once
#include <initializer_list>
#include <string>
#include <string_view>

// Fills each "%s" or "%d" of a shared text, in order, with the next of args;
// a placeholder with no argument left stays as it is. An argument goes in as
// it is: a "%" in a file name is never read as another placeholder, and no
// text ever passes through printf.
inline std::string FillText(std::string_view format, std::initializer_list<std::string_view> args) {
    std::string out;
    out.reserve(format.size());
    auto next = args.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() &&
            (format[i + 1] == 's' || format[i + 1] == 'd') && next != args.end()) {
            out += *next++;
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}
