#pragma once

#include <QString>

#include <optional>
#include <utility>
#include <vector>

class QIODevice;

namespace quarrow {

// What reads find in a settings file, taken in one pass over it.
class IniValues {
public:
    // Reads `in` to its end; with `onlySection`, no further than the end of
    // that section's first occurrence, and nothing of the other sections.
    static IniValues Read(QIODevice& in, const QString* onlySection = nullptr);

    // The first key line of the name in the first section of the name: at most
    // the first 2047 characters of its value.
    std::optional<QString> Find(const QString& section, const QString& key) const;

private:
    struct Section {
        QString name;
        std::vector<std::pair<QString, QString>> keys;
    };
    std::vector<Section> sections_;
};

}  // namespace quarrow
