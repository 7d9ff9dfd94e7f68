#pragma once
#include "platform/gui/ClassesRoot.h"

#include <map>
#include <string>
#include <vector>

class QMimeType;

namespace platform {

// The category a file type belongs to ("audio", "document", ...), or empty
// when it has none.
std::string PerceivedTypeOf(const QMimeType& type);

// The shared MIME-info database (as Qt reads it) presented as a classes root:
//  - ".ext" for every simple glob "*.ext": default value the MIME type name,
//    "PerceivedType" when the type has a category;
//  - one key per MIME type name: default value its description.
// The database is read once, when the root is made.
class MimeClassesRoot final : public ClassesRoot {
public:
    MimeClassesRoot();
    bool EnumKey(std::size_t index, std::string& name) const override;
    std::unique_ptr<ClassesKey> OpenKey(const std::string& name) const override;

    using Values = std::map<std::string, std::string>; // lower-case value name -> text

private:
    std::vector<std::string> names_; // enumeration order
    std::map<std::string, Values> keys_;
};

} // namespace platform
