// The system summary: the core's description as the status bar's record.

#include "zelvo/torvel/widgets/system_summary.hpp"

namespace zelvo::torvel {

SystemSummary SystemSummary::from_core(SystemInfo info) {
    SystemSummary s;
    s.tags.reserve(info.tags.size());
    for (SharedString& tag : info.tags) s.tags.push_back(std::move(tag));
    s.system = std::move(info.name);
    s.title = std::move(info.rom_name);
    return s;
}

}  // namespace zelvo::torvel
