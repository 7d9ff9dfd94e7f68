#pragma once
#include "cli/Output.h"

#include <functional>
#include <string>

// Writes a result, formatted by `format` straight into its destination:
// standard output (`out`) when path is empty, else the file at path. A
// regular file is never rewritten in place (see ResultFile.cpp). False with
// a message in error when the result could not be written whole.
bool WriteResult(const std::string& path, int out, const std::function<void(OutputSink&)>& format,
                 std::string& error);
