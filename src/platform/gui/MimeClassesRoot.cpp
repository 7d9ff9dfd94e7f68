#include "platform/gui/MimeClassesRoot.h"

#include <QMimeDatabase>
#include <QMimeType>
#include <algorithm>
#include <cctype>
#include <string_view>

namespace platform {

namespace {

// Which file types belong to which category, the way Windows files its own
// extensions. A pattern ending in '*' matches every name that starts with
// the rest. A type's own name is tried against the whole table first, then
// the types it inherits from, nearest first, so a word-processor file that
// is a zip archive inside stays a document, and an XML dialect with no entry
// of its own counts as text through text/plain.
struct CategoryRule {
    std::string_view pattern;
    std::string_view category;
};

constexpr CategoryRule kCategoryTable[] = {
    // Office, publishing and e-book formats.
    {"application/pdf", "document"},
    {"application/rtf", "document"},
    {"text/rtf", "document"},
    {"application/postscript", "document"},
    {"application/x-dvi", "document"},
    {"application/msword*", "document"},
    {"application/vnd.ms-word*", "document"},
    {"application/vnd.ms-excel*", "document"},
    {"application/vnd.ms-powerpoint*", "document"},
    {"application/vnd.ms-publisher", "document"},
    {"application/vnd.ms-works", "document"},
    {"application/vnd.ms-xpsdocument", "document"},
    {"application/oxps", "document"},
    {"application/vnd.visio", "document"},
    {"application/vnd.oasis.opendocument.*", "document"},
    {"application/vnd.openxmlformats-officedocument.*", "document"},
    {"application/vnd.sun.xml.*", "document"},
    {"application/vnd.stardivision.*", "document"},
    {"application/vnd.wordperfect", "document"},
    {"application/vnd.lotus-*", "document"},
    {"application/x-abiword", "document"},
    {"application/x-mswrite", "document"},
    {"application/x-gnumeric", "document"},
    {"application/x-kword", "document"},
    {"application/x-kspread", "document"},
    {"application/vnd.apple.pages", "document"},
    {"application/vnd.apple.numbers", "document"},
    {"application/vnd.apple.keynote", "document"},
    {"application/x-iwork-*", "document"},
    {"application/epub+zip", "document"},
    {"application/x-mobipocket-ebook", "document"},
    {"application/vnd.amazon.mobi8-ebook", "document"},
    {"application/x-fictionbook+xml", "document"},
    // Programs and installers.
    {"application/x-executable", "application"},
    {"application/x-pie-executable", "application"},
    {"application/x-ms-dos-executable", "application"},
    {"application/x-ms-ne-executable", "application"},
    {"application/x-msdownload", "application"},
    {"application/vnd.microsoft.portable-executable", "application"},
    {"application/x-msi", "application"},
    {"application/vnd.debian.binary-package", "application"},
    {"application/x-rpm", "application"},
    {"application/vnd.appimage", "application"},
    {"application/x-iso9660-appimage", "application"},
    {"application/vnd.flatpak", "application"},
    // Libraries and other pieces of the system.
    {"application/x-sharedlib", "system"},
    {"application/x-object", "system"},
    {"application/x-core", "system"},
    // Archives and compressed files.
    {"application/zip", "compressed"},
    {"application/x-7z-compressed", "compressed"},
    {"application/vnd.rar", "compressed"},
    {"application/x-rar*", "compressed"},
    {"application/x-tar", "compressed"},
    {"application/gzip", "compressed"},
    {"application/x-gzip", "compressed"},
    {"application/x-bzip*", "compressed"},
    {"application/x-xz", "compressed"},
    {"application/x-lzma", "compressed"},
    {"application/x-lzip", "compressed"},
    {"application/x-lz4", "compressed"},
    {"application/x-lzop", "compressed"},
    {"application/x-lrzip", "compressed"},
    {"application/zstd", "compressed"},
    {"application/x-zstd*", "compressed"},
    {"application/x-compress", "compressed"},
    {"application/x-cpio", "compressed"},
    {"application/x-arj", "compressed"},
    {"application/x-lha", "compressed"},
    {"application/x-lzh-compressed", "compressed"},
    {"application/vnd.ms-cab-compressed", "compressed"},
    {"application/x-ace", "compressed"},
    {"application/x-alz", "compressed"},
    {"application/x-stuffit", "compressed"},
    {"application/x-zoo", "compressed"},
    {"application/x-xar", "compressed"},
    // Whole media families.
    {"audio/*", "audio"},
    {"image/*", "image"},
    {"video/*", "video"},
    {"text/*", "text"},
};

std::string_view CategoryOfName(std::string_view name) {
    for (const auto& rule : kCategoryTable) {
        const auto& p = rule.pattern;
        if (p.back() == '*' ? name.substr(0, p.size() - 1) == p.substr(0, p.size() - 1) : name == p)
            return rule.category;
    }
    return {};
}

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// "*.ext" with no further wildcard: the extension with its dot, else empty.
QString SimpleGlobExtension(const QString& glob) {
    if (!glob.startsWith(QLatin1String("*.")) || glob.size() < 3)
        return {};
    const QString ext = glob.mid(1);
    for (QChar c : ext)
        if (c == u'*' || c == u'?' || c == u'[' || c == u']')
            return {};
    return ext;
}

class MimeKey final : public ClassesKey {
public:
    explicit MimeKey(const MimeClassesRoot::Values& values) : values_(values) {}
    bool ValueExists(const std::string& value) const override {
        return values_.count(Lower(value)) != 0;
    }
    std::string ReadString(const std::string& value) const override {
        auto it = values_.find(Lower(value));
        return it == values_.end() ? std::string() : it->second;
    }

private:
    const MimeClassesRoot::Values& values_;
};

} // namespace

std::string PerceivedTypeOf(const QMimeType& type) {
    auto own = CategoryOfName(type.name().toStdString());
    if (!own.empty())
        return std::string(own);
    for (const QString& ancestor : type.allAncestors()) {
        auto inherited = CategoryOfName(ancestor.toStdString());
        if (!inherited.empty())
            return std::string(inherited);
    }
    return {};
}

MimeClassesRoot::MimeClassesRoot() {
    QMimeDatabase db;
    for (const QMimeType& type : db.allMimeTypes()) {
        keys_[type.name().toStdString()][""] = type.comment().toStdString();
        for (const QString& glob : type.globPatterns()) {
            const QString ext = SimpleGlobExtension(glob);
            const std::string key = ext.toStdString();
            if (key.empty() || keys_.count(key))
                continue;
            // Several types may claim one extension: the database's own
            // priorities decide, as they do for a file of that name.
            const QMimeType owner =
                db.mimeTypeForFile(QStringLiteral("x") + ext, QMimeDatabase::MatchExtension);
            const QMimeType& chosen = owner.isValid() && !owner.isDefault() ? owner : type;
            Values values;
            values[""] = chosen.name().toStdString();
            const std::string category = PerceivedTypeOf(chosen);
            if (!category.empty())
                values["perceivedtype"] = category;
            keys_[key] = std::move(values);
        }
    }
    names_.reserve(keys_.size());
    for (const auto& entry : keys_)
        names_.push_back(entry.first);
}

bool MimeClassesRoot::EnumKey(std::size_t index, std::string& name) const {
    if (index >= names_.size())
        return false;
    name = names_[index];
    return true;
}

std::unique_ptr<ClassesKey> MimeClassesRoot::OpenKey(const std::string& name) const {
    auto it = keys_.find(name);
    if (it == keys_.end()) {
        // Key names are matched without regard to case, as on Windows, but
        // an exact spelling wins (".C" and ".c" are different types here).
        const std::string wanted = Lower(name);
        it = std::find_if(keys_.begin(), keys_.end(),
                          [&](const auto& entry) { return Lower(entry.first) == wanted; });
        if (it == keys_.end())
            return nullptr;
    }
    return std::make_unique<MimeKey>(it->second);
}

std::string OsErrorText(const OsError& error) {
    if (error.Code() == 0)
        return "A call to an OS function failed";
    return "System Error.  Code: " + std::to_string(error.Code()) + ".\r\n" + error.what();
}

} // namespace platform
