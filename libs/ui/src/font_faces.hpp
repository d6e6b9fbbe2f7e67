#pragma once
// The faces registered through the text system, and the choice of one of them for a family and weight, so
// that text is drawn from the registered files and never from a machine font of the same or a similar name.

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <optional>
#include <span>
#include <string_view>

#include "zelvo/ui/text.hpp"

namespace zelvo::ui::faces {

// What Qt needs to pick exactly one registered face.
struct Choice {
    QString family;
    QString style;
    int weight = 400;
};

// A face as its own tables name it; none when the bytes hold no readable name table.
std::optional<FaceInfo> read_face(std::span<const std::uint8_t> data);
std::optional<FaceInfo> read_face_tables(const QByteArray& name, const QByteArray& os2, const QByteArray& head);

// Records a face registered with Qt's font database. Like that database the record is process-wide; a face
// registered again (a second text system, a second name for the same file) is kept once.
void remember(const FaceInfo& face);
void set_default_family(std::string_view family);
// The registered face for a family and weight: the family's upright face of the nearest weight by the CSS
// rule (a wanted weight from 400 to 500 tries up to 500 first, then lighter, then heavier; above 500 heavier
// first, below 400 lighter first). An empty or unregistered family takes the default family, which is the
// first family registered until one is set. None before any face is registered.
std::optional<FaceInfo> resolve(std::string_view family, int weight);
std::optional<Choice> choose(std::string_view family, int weight);

}  // namespace zelvo::ui::faces
